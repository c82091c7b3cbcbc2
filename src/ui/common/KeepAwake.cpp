/*
 * Holds one replaceable callback for PressShiftKey to run.
 */
#include "ui/common/KeepAwake.h"

namespace {

std::function<void()>& Press()
{
    static std::function<void()> press;
    return press;
}

}  // namespace

void SetPressShiftKey(std::function<void()> press) { Press() = std::move(press); }

void PressShiftKey()
{
    // Calling an empty std::function would throw, hence the test.
    if (Press()) {
        Press()();
    }
}
