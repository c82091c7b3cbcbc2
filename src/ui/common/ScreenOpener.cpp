/*
 * Keeps one process-wide callback, which a later SetAdminScreenOpener replaces and OpenAdminScreen
 * calls if it is not empty.
 */
#include "ui/common/ScreenOpener.h"

namespace {

ScreenOpener& Opener()
{
    static ScreenOpener opener;
    return opener;
}

}  // namespace

void SetAdminScreenOpener(ScreenOpener opener) { Opener() = std::move(opener); }

void OpenAdminScreen(int templateId, QWidget* parent)
{
    if (Opener()) {
        Opener()(templateId, parent);
    }
}
