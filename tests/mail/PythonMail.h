/*
 * Puts the raw mail and a short script into temporary files, runs the interpreter on them and
 * splits its standard output at NUL bytes into the texts of a PythonMail. The result is ok only if
 * the interpreter exited with 0 and exactly five texts arrived. On any failure the texts stay
 * empty, so callers check ok first.
 */
#pragma once
// Reads a mail the way an independent program does: Debian's /usr/bin/python3 and its email
// package (policy "default") decode the headers and the text body. Texts come back as UTF-8 with
// LF line ends.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

struct PythonMail {
    bool ok = false;
    std::string from;
    std::string to;
    std::string subject;
    std::string date;
    std::string body;
};

inline PythonMail DecodeWithPython(const std::string& raw)
{
    // The backslashes are doubled so that Python gets the escapes; a plain \0 would end this C
    // string early.
    static const char kScript[] =
        "import sys, email, email.policy\n"
        "m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)\n"
        "part = m.get_body(preferencelist=('plain',))\n"
        "body = part.get_content() if part is not None else ''\n"
        "fields = [str(m['From']), str(m['To']), str(m['Subject']), str(m['Date']), body]\n"
        "sys.stdout.buffer.write('\\0'.join(f.replace('\\r\\n', '\\n') for f in fields).encode('utf-8'))\n";
    PythonMail mail;
    char path[] = "/tmp/memora-mail-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        return mail;
    }
    ::close(fd);
    // The unnamed stream closes at the end of the statement, so the mail is on disk before Python
    // opens it.
    std::ofstream(path, std::ios::binary) << raw;
    const std::string scriptPath = std::string(path) + ".py";
    std::ofstream(scriptPath) << kScript;
    std::string output;
    if (FILE* pipe = ::popen(("/usr/bin/python3 " + scriptPath + " " + path).c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, n);
        }
        mail.ok = ::pclose(pipe) == 0;
    }
    ::unlink(path);
    ::unlink(scriptPath.c_str());
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Four NULs end four fields, and the rest after the last NUL is the fifth. A NUL inside the
    // body would make a sixth, and the mail is then not ok.
    for (std::size_t end; (end = output.find('\0', start)) != std::string::npos; start = end + 1) {
        fields.push_back(output.substr(start, end - start));
    }
    fields.push_back(output.substr(start));
    if (!mail.ok || fields.size() != 5) {
        mail.ok = false;
        return mail;
    }
    mail.from = fields[0];
    mail.to = fields[1];
    mail.subject = fields[2];
    mail.date = fields[3];
    mail.body = fields[4];
    return mail;
}
