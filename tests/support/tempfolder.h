#pragma once
// A folder of a test's own for the files it writes: made under the test temporary directory
// (TEST_TMPDIR when set, else /tmp) with a name that no other run shares, and removed with
// everything in it when the object goes, whether the test passed or failed. Two runs of the suite
// at once, by two users or in two configurations, never meet in it. Its name holds a space, a
// quote, a "$", a printf field, brackets, a "=" and a letter beyond ASCII, as a user's checkout
// may, so that every run tries them: a path from it goes into an ofxrender pattern only through
// patterns::PatternOf, and a test that looks for it in a message allows for what it holds.
#include <string>
#include <vector>

class TempFolder {
public:
    TempFolder();  // throws std::runtime_error when no folder can be made (the test fails)
    // Made in `base` instead, for a test whose folder must be reached by another user where the
    // test temporary directory cannot be.
    explicit TempFolder(const std::string& base);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, ending in '/'.
    const std::string& Path() const { return path; }
    // A name inside it.
    std::string operator/(const std::string& name) const { return path + name; }

private:
    std::string path;
};

// The names in folder `dir` (hidden ones included, "." and ".." left out), in no set order.
std::vector<std::string> FolderEntries(const std::string& dir);
