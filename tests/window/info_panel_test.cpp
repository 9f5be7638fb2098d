// Device rows: what New and SetC show for each state, and when the click handler runs.
#include "app/window/info_panel.h"

#include "base/texts.h"
#include "tests/window/fake_controls.h"

#include <gtest/gtest.h>

namespace {

// SetUp switches Lang to 1 (English) for these tests and TearDown puts it back to 0, so the next
// test starts from the Russian default.
class InfoPanelTest : public ::testing::Test {
protected:
    void SetUp() override { Lang = 1; }
    void TearDown() override { Lang = 0; }

    // These casts hold only because each row comes from FakeRowList, whose rows are FakeRowPanel
    // objects that build FakeCheckBox boxes.
    FakeRowPanel& Row(const TInfoPanel& r) { return *static_cast<FakeRowPanel*>(r.P); }
    FakeCheckBox& Box(const TInfoPanel& r) { return *static_cast<FakeCheckBox*>(r.C); }

    // One list for the whole test: every New adds another row to it, so rows from earlier cases
    // stay in it.
    FakeRowList list;
    FakeImage icon;
    int clicks = 0;
};

// FakeCheckBox runs its click handler only when the check state changes. So a Needed row, which
// New checks, runs the handler once, and every other state runs it zero times. An unknown value
// (7) and Programmed both get the "not supported" text, and the box is disabled.
TEST_F(InfoPanelTest, NewShowsEachState)
{
    struct Case {
        TDeviceState state;
        bool checked, enabled;
        const char* text;
        int handlerRuns;
    } cases[] = {
        {TDeviceState::Needed, true, true, "\"A\" id", 1},
        {TDeviceState::NotRequired, false, true, "\"A\" id\r\n   update is not required", 0},
        {TDeviceState::NotSupported, false, false, "\"A\" id\r\n   update not supported", 0},
        {static_cast<TDeviceState>(7), false, false, "\"A\" id\r\n   update not supported", 0},
        {TDeviceState::Programmed, false, false, "\"A\" id\r\n   update not supported", 0},
    };
    // A named picture lets the test see that the row's image copies the source icon.
    icon.picture = "icon";
    for (const Case& c : cases) {
        // Each case counts only the handler runs from its own New.
        clicks = 0;
        TInfoPanel row;
        row.New(&list, "\"A\" id", &icon, c.state, [this] { ++clicks; });
        EXPECT_EQ(Box(row).checked, c.checked) << static_cast<int>(c.state);
        EXPECT_EQ(Box(row).enabled, c.enabled) << static_cast<int>(c.state);
        EXPECT_EQ(Box(row).text, c.text) << static_cast<int>(c.state);
        EXPECT_EQ(clicks, c.handlerRuns) << static_cast<int>(c.state);
        // The row's tag keeps the state as a plain number, so an unknown value such as 7 comes
        // back unchanged.
        EXPECT_EQ(Row(row).tag, static_cast<std::int32_t>(c.state));
        EXPECT_EQ(Row(row).caption, "\"A\" id");
        EXPECT_EQ(static_cast<FakeImage*>(row.I)->picture, "icon");
        EXPECT_EQ(row.P1, nullptr);
        EXPECT_EQ(row.L, nullptr);
    }
}

TEST_F(InfoPanelTest, SetCShowsResultsAndLocksTheRow)
{
    struct Case {
        TDeviceState state;
        bool checked, boxEnabled, rowEnabled;
        TColor color;
        const char* suffix;
    } cases[] = {
        {TDeviceState::NotRequired, false, true, true, TColor::System(TSysColor::WindowText),
         "\r\n   update is not required"},
        {TDeviceState::Needed, true, true, true, TColor::System(TSysColor::WindowText), ""},
        {TDeviceState::Programmed, false, false, false, TColor::Rgb(0, 128, 0), "\r\n   update successful"},
        {TDeviceState::Failed, false, false, false, TColor::Rgb(255, 0, 0), "\r\n   update error"},
        {TDeviceState::NotSupported, false, false, true, TColor::System(TSysColor::GrayText),
         "\r\n   update not supported"},
        {static_cast<TDeviceState>(42), false, false, true, TColor::System(TSysColor::GrayText),
         "\r\n   update not supported"},
    };
    for (const Case& c : cases) {
        TInfoPanel row;
        row.New(&list, "dev", &icon, TDeviceState::Needed, [this] { ++clicks; });
        // Reset after New, because checking the Needed row has already run the handler once. The
        // count then reflects only SetC.
        clicks = 0;
        row.SetC(c.state);
        EXPECT_EQ(Box(row).checked, c.checked) << static_cast<int>(c.state);
        EXPECT_EQ(Box(row).enabled, c.boxEnabled) << static_cast<int>(c.state);
        // Programmed and Failed disable the whole row. NotSupported, including an unknown value
        // such as 42, disables only its box.
        EXPECT_EQ(Row(row).enabled, c.rowEnabled) << static_cast<int>(c.state);
        EXPECT_EQ(Box(row).color, c.color) << static_cast<int>(c.state);
        EXPECT_EQ(Box(row).text, std::string("dev") + c.suffix) << static_cast<int>(c.state);
        EXPECT_EQ(Row(row).tag, static_cast<std::int32_t>(c.state));
        // The handler runs only when the check state changed (the row started checked).
        EXPECT_EQ(clicks, c.checked ? 0 : 1) << static_cast<int>(c.state);
    }
}

// Without the moves, OnScreen would list a, b, c, since NewRow gives them tops 41, 82 and 123. The
// test expects the reverse order after the MoveU calls.
TEST_F(InfoPanelTest, MoveUPutsTheNewestRowOnTop)
{
    TInfoPanel a, b, c;
    a.New(&list, "a", &icon, TDeviceState::Needed, [] {});
    a.MoveU();
    b.New(&list, "b", &icon, TDeviceState::Needed, [] {});
    b.MoveU();
    c.New(&list, "c", &icon, TDeviceState::Needed, [] {});
    c.MoveU();
    const auto screen = list.OnScreen();
    ASSERT_EQ(screen.size(), 3u);
    EXPECT_EQ(screen[0]->caption, "c");
    EXPECT_EQ(screen[1]->caption, "b");
    EXPECT_EQ(screen[2]->caption, "a");
    // MoveD on the oldest row must place it below the others.
    a.MoveD();
    EXPECT_EQ(list.OnScreen().back()->caption, "a");
}

TEST_F(InfoPanelTest, RussianTexts)
{
    // This overrides the English set in SetUp. The Russian texts come out in the same line layout
    // as the English ones.
    Lang = 0;
    TInfoPanel row;
    row.New(&list, "x", &icon, TDeviceState::NotRequired, [] {});
    EXPECT_EQ(Box(row).text, "x\r\n   обновление не требуется");
    row.SetC(TDeviceState::Failed);
    EXPECT_EQ(Box(row).text, "x\r\n   ошибка обновления");
}

} // namespace
