#pragma once
// What a screen says when the store could not be read: a store that another program holds for the
// moment asks for another try in a while; any other failure points at the file, its rights and the
// disk.

#include <QString>

class CDataStore;
class QWidget;

// The text for the most recent operation of `store`, which failed.
QString StoreReadFailedText(const CDataStore& store);

// Says so in a box with "再試行" and "終了"; true when the person asks to try again.
bool AskToRetryStoreRead(QWidget* parent, const CDataStore& store);
