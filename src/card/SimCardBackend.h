#pragma once
// The simulated reader: its card is a small state file (in the var directory) that memora-card,
// tests and demonstrations write, replaced atomically by a rename. A poll costs one stat; the file
// is read again only when it was replaced.
//
// The file holds one line: "put <16 hex digits>" (a card lies on the reader), "remove" (empty
// reader) or "fail" (the reader is not available). No file reads as an empty reader.

#include "card/CardBackend.h"

#include <string>
#include <sys/types.h>

// The state file of the simulated reader in a var directory.
std::string SimCardStateFile(const std::string& varDir);

// True for exactly 16 hexadecimal digits (either case), the form of an IDm.
bool IsIdmText(const std::string& text);

enum class SimCardAction { Put, Remove, Fail };

// Writes a new state (the IDm for Put, as 16 hex digits in either case), mode 0660 whatever the
// umask; false when the IDm is no IDm or the file could not be written (nothing half-written is
// ever seen by a reader).
[[nodiscard]] bool WriteSimCardState(const std::string& stateFile, SimCardAction action,
                                     const std::string& idm = {});

class CSimCardBackend : public ICardBackend {
public:
    explicit CSimCardBackend(std::string stateFile);

    CardOpenResult Open() override;
    CardPoll Poll() override;
    bool Close() override;

private:
    std::string m_stateFile;
    // What identifies the file last read: a rename gives it a new inode.
    ino_t m_inode = 0;
    dev_t m_device = 0;
    long long m_mtimeNs = -1;
    long long m_size = -1;
    CardPoll m_state;
};
