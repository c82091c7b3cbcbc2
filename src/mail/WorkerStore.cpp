#include "mail/WorkerStore.h"

#include "mail/MailWorker.h"

template <typename... Args>
int CWorkerStore::Send(const char* name, Args&... args)
{
    const MailWindowPtr window = m_worker.GetWindow();
    if (!window) {
        return -1;
    }
    // The table takes plain pointers; the requests only read the arguments the signatures above
    // give as const.
    void* const list[] = {const_cast<void*>(static_cast<const void*>(&args))...};
    return window->StoreRequest(name, list);
}

int CWorkerStore::getDefault(FieldMap& settings)
{
    return Send("getDefault", settings);
}

int CWorkerStore::setDefault(FieldMap& settings)
{
    return Send("setDefault", settings);
}

int CWorkerStore::getUser(const std::string& userId, std::string& userName, std::string& mail)
{
    return Send("getUser", userId, userName, mail);
}

int CWorkerStore::getUserList(RowList& list)
{
    return Send("getUserList", list);
}

int CWorkerStore::getFeLiCaIDFromMail(const std::string& mail, std::string& userId)
{
    return Send("getFeLiCaIDFromMail", mail, userId);
}

int CWorkerStore::getFeLiCaIDFromName(const std::string& name, std::string& userId)
{
    return Send("getFeLiCaIDFromName", name, userId);
}

int CWorkerStore::addMemoraToAll(const std::string& fromId, const std::vector<std::string>& toIds,
                                 const std::string& memoraDate, const std::string& memora, bool readNoticeWanted)
{
    const unsigned char flag = readNoticeWanted ? 1 : 0;
    return Send("addMemoraToAll", fromId, toIds, memoraDate, memora, flag);
}

int CWorkerStore::readMemora(const std::string& memoraId, const std::string& time)
{
    return Send("readMemora", memoraId, time);
}

int CWorkerStore::existRecvMemora(const std::string& memoraId, const std::string& toId)
{
    return Send("existRecvMemora", memoraId, toId);
}

int CWorkerStore::getSendRireki(const std::string& userId, RowList& list)
{
    return Send("getSendRireki", userId, list);
}

int CWorkerStore::getRecvRireki(const std::string& userId, RowList& list)
{
    return Send("getRecvRireki", userId, list);
}

int CWorkerStore::getSendWMemora(RowList& list)
{
    return Send("getSendWMemora", list);
}

int CWorkerStore::sendWMemora(const std::string& memoraId, const std::string& time)
{
    return Send("sendWMemora", memoraId, time);
}

int CWorkerStore::skipWMemora(const std::string& memoraId, const std::string& time)
{
    return Send("skipWMemora", memoraId, time);
}

int CWorkerStore::resendWMemora(const std::string& memoraId, const std::string& time)
{
    return Send("resendWMemora", memoraId, time);
}

int CWorkerStore::getSendMemora(RowList& list)
{
    return Send("getSendMemora", list);
}

int CWorkerStore::sendMemora(const std::string& memoraId, const std::string& time)
{
    return Send("sendMemora", memoraId, time);
}

int CWorkerStore::skipMemora(const std::string& memoraId, const std::string& time)
{
    return Send("skipMemora", memoraId, time);
}

int CWorkerStore::resendMemora(const std::string& memoraId, const std::string& time)
{
    return Send("resendMemora", memoraId, time);
}

int CWorkerStore::existUIDList(const std::string& idList, std::string& remaining)
{
    return Send("existUIDList", idList, remaining);
}

int CWorkerStore::addUID(const std::string& uid)
{
    return Send("addUID", uid);
}

int CWorkerStore::claimWMemora(const std::string& memoraId, const std::string& until)
{
    return Send("claimWMemora", memoraId, until);
}

int CWorkerStore::claimMemora(const std::string& memoraId, const std::string& until)
{
    return Send("claimMemora", memoraId, until);
}

int CWorkerStore::claimUID(const std::string& uid, const std::string& until)
{
    return Send("claimUID", uid, until);
}

int CWorkerStore::releaseUID(const std::string& uid)
{
    return Send("releaseUID", uid);
}

int CWorkerStore::setMailError(const MailErrorRecord& r)
{
    return Send("setMailError", r.kind, r.memoraId, r.userId, r.address, r.server, r.port, r.date, r.message);
}

int CWorkerStore::setMailError2(const MailErrorRecord& r)
{
    return Send("setMailError2", r.server, r.port, r.date, r.message);
}

int CWorkerStore::setMailError3(const MailErrorRecord& r)
{
    return Send("setMailError3", r.kind, r.userId, r.address, r.server, r.port, r.date, r.message);
}

int CWorkerStore::addRecvLog(const RecvLogRecord& r)
{
    const std::string reason = std::to_string(static_cast<int>(r.reason));
    return Send("addRecvLog", r.date, r.address, r.subject, reason, r.detail);
}
