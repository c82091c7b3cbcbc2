#pragma once
// Helpers of the administration screen tests: the screen shown (its OnInitDialog run), widgets
// found by objectName, Shift_JIS texts for the store, and a screen that another one opens
// modally, reached while it runs.

#include "../UiTestSupport.h"

#include "ui/common/WidgetText.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTimer>

#include <functional>
#include <memory>

// Shift_JIS bytes of a UTF-8 text (all test texts have a code page 932 form).
inline std::string Sjis(const QString& text)
{
    std::string bytes;
    EXPECT_TRUE(ToSjis(text, bytes)) << text.toStdString();
    return bytes;
}

class AdminScreenTest : public ScreenTest {
protected:
    // Shows the screen (as the router's exec would, without blocking) and waits until it is up.
    template <class Dlg>
    std::unique_ptr<Dlg> Open()
    {
        auto dlg = std::make_unique<Dlg>();
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return dlg;
    }

    template <class W = QWidget>
    static W* Find(QWidget* screen, const char* name)
    {
        W* widget = screen->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    static void Click(QWidget* screen, const char* buttonName) { Find<QAbstractButton>(screen, buttonName)->click(); }

    static void Type(QWidget* screen, const char* editName, const QString& text)
    {
        Find<QLineEdit>(screen, editName)->setText(text);
    }

    static QString Text(QWidget* screen, const char* editName) { return Find<QLineEdit>(screen, editName)->text(); }

    // Runs `action` on the first visible dialog of type Dlg once it is open (a screen that another
    // screen runs with exec); gives up after a few seconds.
    template <class Dlg>
    static void WhenOpen(std::function<void(Dlg*)> action)
    {
        auto* timer = new QTimer;
        auto tries = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, [timer, tries, action] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dlg = qobject_cast<Dlg*>(widget); dlg && dlg->isVisible()) {
                    timer->deleteLater();
                    timer->stop();
                    action(dlg);
                    return;
                }
            }
            if (++*tries > 500) {
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start(10);
    }

    // A trigger that makes every statement of `event` ("INSERT ON user") fail, as a full disk would.
    void FailOn(const std::string& event)
    {
        CMdbAccess db(StorePath(), StoreConnectText(Password()));
        ASSERT_EQ(db.updateMdb("CREATE TRIGGER injected BEFORE " + event + " BEGIN SELECT RAISE(ABORT, 'x'); END"), 0)
            << db.GetLastError();
    }

    // The setting as stored ("<none>" when the row is missing, "" for NULL).
    std::string Setting(const std::string& key)
    {
        return QueryValue("SELECT ifnull(column_value, '') FROM def_data WHERE column_name = '?key'", {{"key", key}});
    }

    // The user's row as "name,mail,order,kengen" (NULL as "-"), "<none>" when not registered.
    std::string UserRow(const std::string& id)
    {
        return QueryValue("SELECT user_name || ',' || ifnull(mail, '-') || ',' || ifnull(order_id, '-') || ',' || "
                          "ifnull(kengen, '-') FROM user WHERE user_id = '?id'",
                          {{"id", id}});
    }
};
