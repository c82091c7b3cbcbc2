#pragma once
// Helpers of the detailed mode's screen tests: a card holder (Ann, her card on the reader), a
// clock set to a chosen local time, and messages written straight into the store.

#include "ui/UiTestSupport.h"
#include "ui/user/IdleScreenSupport.h"

#include "runtime/DateTime.h"
#include "ui/user/UserTurn.h"

#include <QPushButton>

#include <string>

// A clock that always answers this local time.
inline LocalClock FixedClock(int year, int month, int day, int hour, int minute, int second = 0, int millisecond = 0)
{
    DateFields fields;
    fields.year = year;
    fields.month = month;
    fields.day = day;
    fields.hour = hour;
    fields.minute = minute;
    fields.second = second;
    fields.millisecond = millisecond;
    const CDateTime time(fields);
    return [time] { return time; };
}

// Clicks the button of `root` with this objectName.
inline void ClickButton(QWidget* root, const char* name)
{
    if (auto* button = Child<QPushButton>(root, name)) {
        QTest::mouseClick(button, Qt::LeftButton);
    }
}

// The ways a card holder's turn ends while a screen is open.
enum class TurnEnd { CardTakenAway, AnotherCard, ReaderError };

inline const char* TurnEndName(TurnEnd how)
{
    switch (how) {
    case TurnEnd::CardTakenAway:
        return "card taken away";
    case TurnEnd::AnotherCard:
        return "another registered card";
    case TurnEnd::ReaderError:
        return "reader error";
    }
    return "";
}

class DetailScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        SaveUsers();
        PutCard(kAnn);
    }

    void EndTurn(TurnEnd how)
    {
        switch (how) {
        case TurnEnd::CardTakenAway:
            RemoveCard();
            break;
        case TurnEnd::AnotherCard:
            PutCard(kBob);
            break;
        case TurnEnd::ReaderError:
            FailReader();
            break;
        }
    }

    // Writes a message into the store and answers its memora_id.
    std::string AddMessage(const char* from, const char* to, const std::string& date, const std::string& text,
                           bool read = false)
    {
        EXPECT_EQ(m_store->addMemora(from, to, date, text, false), 0);
        const std::string id = QueryValue("SELECT max(memora_id) FROM memora");
        if (read) {
            m_store->readMemora(id, date);
        }
        return id;
    }

    // Makes every later write of the memora table fail, as a full disk or a locked file would.
    void RefuseMessageWrites()
    {
        CMdbAccess db(StorePath(), StoreConnectText(Password()));
        for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
            ASSERT_GE(db.updateMdb(std::string("CREATE TRIGGER refuse_") + event + " BEFORE " + event +
                                   " ON memora BEGIN SELECT RAISE(ABORT, 'refused'); END"),
                      0)
                << db.GetLastError();
        }
    }
};
