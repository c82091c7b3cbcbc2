// CStdFile and the path helpers, in a temporary directory of their own.

#include "runtime/StdFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Each test gets its own new directory under /tmp, deleted with everything in it when the test
// ends. Put writes a file through CStdFile and Contents reads one back through the same class,
// each closing its file by scope, so a test can alternate between them on one name. The path tests
// at the end need no directory: they compare the text that GetFullPath puts in a buffer.
class StdFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array; m_dir
        // takes the name only afterwards.
        char pattern[] = "/tmp/memora-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string Path(const char* name) const { return m_dir + "/" + name; }
    std::string Contents(const char* name) const
    {
        CStdFile file(Path(name).c_str(), kFileRead);
        // GetLength is -1 for a file that did not open; the max turns that into 0 instead of a
        // huge size_t.
        std::string bytes(static_cast<size_t>(std::max<std::int64_t>(file.GetLength(), 0)), '\0');
        // Cutting to what Read returned keeps a short read from leaving padding NULs in the
        // result.
        bytes.resize(static_cast<size_t>(file.Read(bytes.data(), static_cast<int>(bytes.size()))));
        return bytes;
    }
    void Put(const char* name, const std::string& bytes) const
    {
        CStdFile file(Path(name).c_str(), kFileWrite);
        // A failed ASSERT returns from Put only; the calling test carries on.
        ASSERT_EQ(file.Write(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    }

    std::string m_dir;
};

TEST_F(StdFileTest, WritesAndReadsBytesUnchanged)
{
    // The explicit length keeps the embedded NUL. CR LF, NUL and 0x1A are bytes that a text-mode
    // or string-based path could change or stop at.
    const std::string bytes("a\r\nb\nc\0d\x1a", 9);
    CStdFile file(Path("f").c_str(), kFileWrite);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Write(bytes.data(), 9), 9);
    EXPECT_EQ(file.GetLength(), 9);  // buffered bytes count
    EXPECT_TRUE(file.Close());

    EXPECT_EQ(Contents("f"), bytes);
}

TEST_F(StdFileTest, OpenModes)
{
    struct Case {
        int mode;
        const char* expected;
    };
    // In read mode the write must leave "old" alone, and mode 7 must give the same result as
    // append.
    for (const Case& c : {Case{kFileRead, "old"}, Case{kFileWrite, "new"}, Case{kFileAppend, "oldnew"}, Case{7, "oldnew"}}) {
        Put("f", "old");
        CStdFile file;
        ASSERT_TRUE(file.Open(Path("f").c_str(), c.mode)) << c.mode;
        file.Write("new", 3);
        file.Close();
        EXPECT_EQ(Contents("f"), c.expected) << "mode " << c.mode;
    }
}

TEST_F(StdFileTest, ReadAllTakesTheWholeFileUpToANulAndCloses)
{
    Put("f", std::string("hello\0world", 11));
    CStdFile file(Path("f").c_str(), kFileRead);
    char first[3];
    ASSERT_EQ(file.Read(first, 3), 3);

    // Three bytes were already read, so ReadAll has to go back to the start: from the current
    // position it would give "lo".
    EXPECT_STREQ(file.ReadAll(), "hello");
    EXPECT_FALSE(file.IsOpen());

    Put("long", std::string(1000, 'x'));
    EXPECT_EQ(CStdFile(Path("long").c_str(), kFileRead).ReadAll().GetLength(), 1000);
}

TEST_F(StdFileTest, ClosedFile)
{
    CStdFile file(Path("missing").c_str(), kFileRead);
    EXPECT_FALSE(file.IsOpen());
    char byte = 0;
    EXPECT_EQ(file.GetLength(), -1);
    EXPECT_EQ(file.Read(&byte, 1), 0);
    EXPECT_EQ(file.Write(&byte, 1), 0);
    EXPECT_STREQ(file.ReadAll(), "");
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(FileExists(Path("missing").c_str()));
}

TEST_F(StdFileTest, FileExistsAndRemoveFile)
{
    Put("f", "x");
    EXPECT_TRUE(FileExists(Path("f").c_str()));
    EXPECT_TRUE(FileExists(m_dir.c_str()));
    EXPECT_FALSE(FileExists(nullptr));

    EXPECT_EQ(RemoveFile(Path("f").c_str()), 0);
    EXPECT_FALSE(FileExists(Path("f").c_str()));
    EXPECT_EQ(RemoveFile(Path("f").c_str()), -1);
    EXPECT_EQ(RemoveFile(m_dir.c_str()), -1);  // never a directory
    EXPECT_TRUE(FileExists(m_dir.c_str()));
}

TEST(GetFullPath, ResolvesByText)
{
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // In the root directory the prefix is empty, otherwise the expected paths would begin with two
    // slashes.
    const std::string here = std::string(cwd) == "/" ? "" : cwd;
    struct Case {
        const char* path;
        std::string expected;
    };
    // Relative paths get the working directory in front, then "." and ".." and doubled slashes are
    // folded. The test creates none of these directories.
    for (const Case& c : {Case{"data/memora.mdb", here + "/data/memora.mdb"}, Case{"./bin/../var/x", here + "/var/x"},
                          Case{"/opt/memora/bin/../data", "/opt/memora/data"}, Case{"/a/./b//c", "/a/b/c"}}) {
        char buffer[PATH_MAX] = {};
        ASSERT_TRUE(GetFullPath(c.path, buffer, sizeof buffer)) << c.path;
        EXPECT_EQ(std::string(buffer), c.expected) << c.path;
    }
}

TEST(GetFullPath, RefusesEmptyPathsAndSmallBuffers)
{
    char buffer[8] = {};
    EXPECT_FALSE(GetFullPath("", buffer, sizeof buffer));
    EXPECT_FALSE(GetFullPath(nullptr, buffer, sizeof buffer));
    EXPECT_TRUE(GetFullPath("/a/bcde", buffer, 8));  // seven characters and the NUL
    EXPECT_STREQ(buffer, "/a/bcde");
    // Eight characters need a ninth byte for the NUL, one more than the size passed.
    EXPECT_FALSE(GetFullPath("/a/bcdef", buffer, 8));
}

} // namespace
