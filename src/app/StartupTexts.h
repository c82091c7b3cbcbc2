#pragma once
// The messages with which start-up ends. Each names the file, the reason and what to do.

#include "store/MdbAccess.h"
#include "store/MemoraConf.h"

#include <QString>

#include <string>

// "すでに起動しています。": another copy runs.
QString AlreadyRunningText();
// The lock file cannot be made.
QString LockFailedText(const std::string& lockFile);
// memora.conf is missing, unreadable or invalid; `initdbCommand` creates the installation.
QString ConfFailureText(ConfStatus status, const std::string& confPath, const QString& initdbCommand);
// The store at `storePath` did not open.
QString StoreFailureText(MdbOpenStatus status, const std::string& storePath, const QString& initdbCommand);
// The store on the PostgreSQL server that the memora.conf at `confPath` names did not open.
QString ServerStoreFailureText(MdbOpenStatus status, const std::string& confPath);
