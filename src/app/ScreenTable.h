#pragma once
// The screens the router shows: for each ScreenCode, how to make its screen and, for the screens
// that choose the current user, how to take the new current user id back after the run. The
// program's table is BoardScreens() (Screens.cpp); tests give the router tables of their own.

#include "ui/common/BaseDialog.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

struct ScreenEntry {
    // Makes the screen over `parent` (null for the router's own passes) for the current user id.
    std::function<std::unique_ptr<CBaseDialog>(const std::string& userId, QWidget* parent)> make;
    // Called after every run of the screen, whatever it returned: the new current user id. Empty
    // function: the screen leaves the current user id as it is.
    std::function<std::string(CBaseDialog& screen)> takeBack;
};

struct ScreenTable {
    std::map<int, ScreenEntry> screens;  // by ScreenCode
    // The first administrator's registration (dialog 132), shown only by the bootstrap chain; it
    // answers 1 when an administrator was registered.
    std::function<std::unique_ptr<CBaseDialog>(QWidget* parent)> adminRegist;
};

// A screen made as Screen(parent).
template <class Screen>
ScreenEntry PlainScreen()
{
    return {[](const std::string&, QWidget* parent) { return std::make_unique<Screen>(parent); }, {}};
}

// A screen made for the current user: Screen(userId, parent).
template <class Screen>
ScreenEntry UserScreen()
{
    return {[](const std::string& userId, QWidget* parent) { return std::make_unique<Screen>(userId, parent); },
            {}};
}

// `entry` whose screen hands the current user id back through `getter` (a member of Screen that
// answers the id as text).
template <class Screen, class Getter>
ScreenEntry TakingBackUser(ScreenEntry entry, Getter getter)
{
    entry.takeBack = [getter](CBaseDialog& screen) {
        return std::string(std::invoke(getter, static_cast<Screen&>(screen)));
    };
    return entry;
}

// The program's screens (Screens.cpp).
ScreenTable BoardScreens();
