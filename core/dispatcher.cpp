// The pumped dispatcher of the programs without a window.
#include "core/dispatcher.h"

#include <memory>

TPumpedDispatcher& ToolDispatcher()
{
    // Never destroyed: a detached worker may still reach it while the program exits.
    union TImmortal {
        std::shared_ptr<TPumpedDispatcher> d;
        TImmortal() : d(std::make_shared<TPumpedDispatcher>()) { SetMainThreadDispatcher(d); }
        ~TImmortal() {} // deliberately leaves the dispatcher alive
    };
    static TImmortal holder;
    return *holder.d;
}
