#pragma once
// The frame of every screen test: one QApplication on Qt's offscreen platform, a real store per
// test (the store tests' fixture) set as the program's default store, the simulated card reader as
// the application's reader, and message boxes that answer from a queue (OK / No when none is
// queued) instead of waiting for a person.

#include "../store/StoreFixture.h"
#include "QtChecksForGTest.h"

#include "card/FeliCaReader.h"
#include "card/SimCardBackend.h"
#include "ui/common/MessageBox.h"

#include <QApplication>
#include <QTest>

#include <memory>
#include <string>

// The program's application object, made on first use on the main thread: offscreen, except when
// screenshots are asked for ($MEMORA_SCREENSHOT_DIR) and there is a display to render them on.
inline QApplication& TestGuiApplication()
{
    static int argc = 1;
    static char name[] = "memora-ui-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("MEMORA_SCREENSHOT_DIR") || qEnvironmentVariableIsEmpty("DISPLAY")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        return new QApplication(argc, argv);
    }();
    return *app;
}

class ScreenTest : public StoreTest {
protected:
    void SetUp() override
    {
        TestGuiApplication();
        StoreTest::SetUp();
        SetDefaultStoreLocation(m_location);
        m_cardFile = SimCardStateFile(m_dir.Path());
        m_reader = std::make_unique<CFeliCaReader>(std::make_unique<CSimCardBackend>(m_cardFile));
        ASSERT_TRUE(m_reader->OpenCardLibrary());
        SetApplicationCardReader(m_reader.get());
        CMessageBox::ResetForTest();
        CMessageBox::SetAutoAnswer(true);
    }

    void TearDown() override
    {
        SetApplicationCardReader(nullptr);
        m_reader.reset();
        CMessageBox::ResetForTest();
        SetDefaultStoreLocation({});
    }

    void PutCard(const std::string& idm) { ASSERT_TRUE(WriteSimCardState(m_cardFile, SimCardAction::Put, idm)); }
    void RemoveCard() { ASSERT_TRUE(WriteSimCardState(m_cardFile, SimCardAction::Remove)); }
    void FailReader() { ASSERT_TRUE(WriteSimCardState(m_cardFile, SimCardAction::Fail)); }

    // The texts of the message boxes shown so far.
    static std::vector<QString> BoxTexts()
    {
        std::vector<QString> texts;
        for (const auto& shown : CMessageBox::History()) {
            texts.push_back(shown.text);
        }
        return texts;
    }

    std::string m_cardFile;
    std::unique_ptr<CFeliCaReader> m_reader;
};
