#pragma once
// Helpers of the idle screens' tests: widgets by name, the answer of the next modal dialog, and the
// settings as the store holds them.

#include "store/DataStore.h"
#include "ui/QtChecksForGTest.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>

// The child of `root` with this objectName; fails the test when there is none.
template <class W>
W* Child(QWidget* root, const char* name)
{
    W* widget = root->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Runs `action` on the next modal dialog as soon as it shows, from inside that dialog's own event
// loop (the code that opened it is waiting in exec() meanwhile).
inline void WhenModalShows(std::function<void(QWidget*)> action)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, action = std::move(action)] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            action(modal);
        }
    });
    poll->start();
}

// One setting as the store holds it now ("" when missing or empty).
inline std::string SettingNow(const char* key)
{
    FieldMap settings;
    CDataStore().getDefault(settings);
    return settings[key];
}
