// The updater window's line under the list, on a virtual display of the test's own: the real GTK window and the real
// window logic, with simulators that answer but not as a bootloader, a port a named process holds, a silent one, and
// a fixture tree standing in for /sys with USB serial adapters that have no port. The line opens and closes by the
// pointer and by the keyboard, the window grows to hold what it opens to, and both languages are shot for the docs.
#include "app/gtk/gtk_dispatcher.h"
#include "app/window/window.h"
#include "base/texts.h"
#include "cli/sample.h"
#include "sim/sim_runner.h"
#include "tests/gtk/gtk_test_support.h"
#include "tests/named_holder.h"
#include "tests/serial/fixture_tree.h"

#include <algorithm>
#include <filesystem>

namespace {

class GtkWhy : public FixtureTree {
protected:
    void SetUp() override
    {
        FixtureTree::SetUp();
        // What the system shows of USB serial adapters: two with their port, a CH340 without a driver and one that
        // brltty took through usbfs.
        UsbDevice("1-1", "0403", "6001", "ff", "ftdi_sio", "ttyNRU0");
        UsbDevice("1-2", "1a86", "7523", "ff", "", "");
        UsbDevice("1-3", "1a86", "7523", "ff", "usbfs", "");
        UsbDevice("1-4", "10c4", "ea60", "ff", "cp210x", "ttyNRU1");
        Put("proc/812/comm", "brltty\n");
    }
    void TearDown() override
    {
        Form.reset();
        W.reset();
        Dispatcher.reset();
        Sims.clear();
        FixtureTree::TearDown();
    }

    std::string AddSim(const SimFaults& faults)
    {
        SimConfig cfg;
        cfg.faults[0] = faults;
        Sims.push_back(std::make_unique<SimRunner>(cfg));
        const std::string port = Sims.back()->Open()[0];
        Sims.back()->Start();
        return port;
    }

    // The window with its logic on the given ports, the package of a device named `name` (its language the window's).
    void Start(const std::vector<std::string>& ports, const std::string& name)
    {
        Dispatcher = std::make_unique<TGtkDispatcher>();
        W = std::make_unique<TGtkMainWindow>();
        TWindowServices s;
        s.listPorts = [ports] { return ports; };
        TSampleFirmware fw;
        fw.Name = name;
        const ABytes package = BuildSampleImage(fw).BytesTo();
        s.readPackage = [package](ABytes& p) {
            p = package;
            return true;
        };
        s.listAdapters = [this] { return ListUsbSerialAdapters(root + "/sys", root + "/proc"); };
        s.startDelayMs = 0;
        Form = std::make_unique<TfrmNeridProgrammer>(W->Controls(), s);
        Form->FormCreate();
        W->Show();
        ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_mapped(W->Widget()); }, 5000));
    }
    GtkWidget* Line() const { return W->WhyLine().Line(); }
    GtkWidget* Details() const { return W->WhyLine().DetailsLabel(); }
    int Height() const { return gtk_widget_get_allocated_height(W->Widget()); }
    // What the open line says, its wrapped lines joined again.
    std::string DetailsText() const
    {
        std::string t = gtk_label_get_text(GTK_LABEL(Details()));
        std::replace(t.begin(), t.end(), '\n', ' ');
        return t;
    }

    std::unique_ptr<TGtkDispatcher> Dispatcher;
    std::unique_ptr<TGtkMainWindow> W;
    std::unique_ptr<TfrmNeridProgrammer> Form;
    std::vector<std::unique_ptr<SimRunner>> Sims;
};

} // namespace

TEST_F(GtkWhy, TheLineUnderTheListOpensToWhyNoDeviceIsFound)
{
    SimFaults garbage, shortId, silent;
    garbage.garbage = true;
    shortId.shortIdentity = true;
    silent.silent = true;
    const std::string strange = AddSim(garbage), shortOne = AddSim(shortId), quiet = AddSim(silent),
                      held = AddSim(SimFaults{});
    TNamedHolder holder(held, "nerid-term", true);
    ASSERT_TRUE(holder.Holding());
    Start({strange, shortOne, quiet, held}, "ABC");
    ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_visible(Line()); }, 15000));
    Settle(100);
    EXPECT_EQ(Height(), 370); // closed: the design's size
    EXPECT_FALSE(gtk_widget_get_visible(Details()));
    EXPECT_EQ(W->Controls().lnkWhy->Summary(), "Why is no device found?");
    EXPECT_EQ(InWindow(Line()), (TBox{18, 329, 318, 31}));

    // A click opens it below the face; the window grows to hold every finding, each one a paragraph.
    ASSERT_TRUE(ClickAt(Line(), 20, 15));
    ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_visible(Details()) && Height() > 370; }, 3000))
        << gtk_widget_get_visible(Details()) << " " << Height() << " " << W->Controls().lnkWhy->Expanded();
    Settle(100);
    const TBox details = InWindow(Details());
    EXPECT_EQ(details.x, 22);
    EXPECT_GE(details.y, 360);
    EXPECT_LE(details.w, 532); // wrapped within the face
    EXPECT_EQ(Height(), details.y + details.h + 10);
    const std::string text = DetailsText();
    for (const std::string& part :
         {std::string("\u2022 The CH340 USB serial adapter (USB id 1a86:7523) has no port: no driver is bound to it."),
          std::string("\u2022 The CH340 USB serial adapter (USB id 1a86:7523) has no port: the program brltty (process "
                      "812) has taken it."),
          "\u2022 " + held + " is held by nerid-term (process " + std::to_string(holder.Pid()) + ")",
          "\u2022 " + strange + " answers, but not as a bootloader",
          "\u2022 " + shortOne + " answers, but not as a bootloader",
          std::string("\u2022 1 of 4 ports searched did not answer.")})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\nin:\n" << text;
    EXPECT_EQ(text.find("ttyNRU0"), std::string::npos); // adapters with their port are no finding
    // The face reaches down to the frame: the bottom rows are the face's colour, not the window's.
    const TShot shot = Grab(*W);
    EXPECT_EQ(shot.Pixel(300, (Height() - 5) * shot.Scale),
              Hex(ToRgba(TColor::System(TSysColor::BtnFace), W->Widget())));
    ASSERT_TRUE(SaveScreenshot(*W, std::string(NERID_SCREENS_DIR) + "/gtk_window_en_why.png"));
    // Later passes that see the same leave it open.
    Settle(2500);
    EXPECT_TRUE(gtk_widget_get_visible(Details()));

    // The keyboard: the focused line takes Enter itself (Next has nothing to run) and closes; Space opens it again.
    gtk_widget_grab_focus(Line());
    ASSERT_TRUE(PressKey("Return"));
    ASSERT_TRUE(WaitFor([&] { return !gtk_widget_get_visible(Details()) && Height() == 370; }, 3000));
    ASSERT_TRUE(PressKey("space"));
    ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_visible(Details()); }, 3000));
}

// In Russian, with a package whose device name is; shot for the docs.
TEST_F(GtkWhy, RussianWordsForARussianPackage)
{
    SimFaults garbage, silent;
    garbage.garbage = true;
    silent.silent = true;
    const std::string strange = AddSim(garbage), quiet = AddSim(silent);
    Start({strange, quiet}, "\xCC\xD2\xC7-82");
    ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_visible(Line()); }, 15000));
    EXPECT_EQ(W->Controls().lnkWhy->Summary(), "Почему устройство не найдено?");
    Settle(100);
    ASSERT_TRUE(ClickAt(Line(), 20, 15));
    ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_visible(Details()) && Height() > 370; }, 3000))
        << gtk_widget_get_visible(Details()) << " " << Height() << " " << W->Controls().lnkWhy->Expanded() << " "
        << InWindow(Line());
    Settle(100);
    const std::string text = DetailsText();
    for (const std::string& part :
         {std::string("\u2022 У USB-адаптера CH340 (USB id 1a86:7523) нет порта: к нему не подключён драйвер."),
          std::string("его заняла программа brltty (процесс 812)"), strange + " отвечает, но не как загрузчик",
          std::string("Не ответили портов: 1 из 2.")})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\nin:\n" << text;
    ASSERT_TRUE(SaveScreenshot(*W, std::string(NERID_SCREENS_DIR) + "/gtk_window_ru_why.png"));
}

int main(int argc, char** argv) { return RunGtkTests(argc, argv, NERID_SCREENS_DIR "/../gtk_why_test-xvfb.log"); }
