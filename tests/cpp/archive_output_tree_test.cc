// Directories and files under the destination: creation through cached
// directory handles, symbolic links inside the destination never followed,
// ordinary files rewritten in place and anything else at a file's name
// replaced.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/archive/output_tree.h"
#include "tests/cpp/check.h"

using rz::archive::OutputTree;

namespace {

// The text expected for an OS error: the C library's own description of the
// code (it differs between C libraries), then the code.
std::string os_text(int code) { return std::string(strerror(code)) + " (os error " + std::to_string(code) + ")"; }

std::string make_temp_dir() {
  char tmpl[] = "/tmp/rz_tree_XXXXXX";
  const char* dir = mkdtemp(tmpl);
  return dir ? dir : "";
}

bool write_file(OutputTree& tree, const std::string& relative, const std::string& text, std::string* error) {
  auto file = tree.create_file(relative);
  if (!file.ok()) {
    *error = file.failure().message;
    return false;
  }
  return ::write(file.value().fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
         tree.finish_file(file.value()).ok();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool is_dir(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST(files_and_directories_in_any_order) {
  std::string root = make_temp_dir();
  OutputTree tree(root, rz::never_interrupted);
  std::string error;
  const char* files[] = {"a/b/one", "a/b/two", "a/three", "a/b/c/four", "x/five", "a/b/six", "top", "a//b/./seven"};
  for (const char* f : files) CHECK(write_file(tree, f, f, &error));
  for (const char* f : files) CHECK_EQ(read_file(root + "/" + f), std::string(f));
  CHECK(tree.make_dirs("a/b/c/d/e").ok());
  CHECK(tree.make_dirs("a/b/c/d/e").ok());
  CHECK(tree.make_dirs("").ok());
  CHECK(is_dir(root + "/a/b/c/d/e"));
  CHECK(write_file(tree, "a/b/one", "again", &error));  // truncated and rewritten
  CHECK_EQ(read_file(root + "/a/b/one"), std::string("again"));
}

TEST(errors_name_the_system_error) {
  std::string root = make_temp_dir();
  OutputTree tree(root, rz::never_interrupted);
  std::string error;
  CHECK(write_file(tree, "f", "x", &error));
  struct Case {
    std::string relative;
    bool as_file;
    std::string error;
  } cases[] = {
      {"f/g", true, os_text(EEXIST)},     // parent is a file
      {"f/g/h", true, os_text(ENOTDIR)},
      {"f", false, os_text(EEXIST)},
      {"d/", true, os_text(EISDIR)},
      {".", true, os_text(EISDIR)},
      {std::string("a\0b", 3), true, "file name contained an unexpected NUL byte"},
      {"sub/" + std::string(4096, 'a'), true, os_text(ENAMETOOLONG)},
      {std::string(300, 'a'), false, os_text(ENAMETOOLONG)},
  };
  for (const Case& c : cases) {
    error.clear();
    if (c.as_file) {
      CHECK(!write_file(tree, c.relative, "x", &error));
    } else {
      rz::Status s = tree.make_dirs(c.relative);
      CHECK(!s.ok());
      if (!s.ok()) error = s.failure().message;
    }
    CHECK_EQ(error, c.error);
  }
  CHECK(!is_dir(root + "/d"));
  CHECK(is_dir(root + "/sub"));  // the parent is made before the whole path is refused
}

TEST(symlinks_inside_dest_are_not_followed) {
  std::string root = make_temp_dir();
  std::string outside = make_temp_dir();
  CHECK(::symlink(outside.c_str(), (root + "/dirlink").c_str()) == 0);
  CHECK(::symlink((outside + "/target").c_str(), (root + "/filelink").c_str()) == 0);
  OutputTree tree(root, rz::never_interrupted);
  std::string error;
  for (const char* path : {"dirlink/f", "filelink", "dirlink/sub/f"}) {
    error.clear();
    CHECK(!write_file(tree, path, "evil", &error));
    CHECK_EQ(error, os_text(ELOOP));
  }
  rz::Status s = tree.make_dirs("dirlink/sub");
  CHECK(!s.ok());
  struct stat st;
  CHECK(::stat((outside + "/target").c_str(), &st) != 0);
  CHECK(::stat((outside + "/sub").c_str(), &st) != 0);
  CHECK(::stat((outside + "/f").c_str(), &st) != 0);
}

TEST(entries_planted_at_a_file_name_are_replaced_not_written_through) {
  std::string root = make_temp_dir();
  std::string outside = make_temp_dir();
  {
    std::ofstream(outside + "/f") << "outside";
  }
  CHECK(::link((outside + "/f").c_str(), (root + "/hard").c_str()) == 0);
  CHECK(::mkfifo((root + "/fifo").c_str(), 0666) == 0);
  CHECK(::mkfifo((root + "/lonely-fifo").c_str(), 0666) == 0);  // no reader
  // A reader keeps a write-open of the FIFO from blocking, and would see
  // anything written through it.
  int reader = ::open((root + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
  CHECK(reader >= 0);
  CHECK(::mkdir((root + "/dir").c_str(), 0777) == 0);

  OutputTree tree(root, rz::never_interrupted);
  std::string error;
  for (const char* name : {"hard", "fifo", "lonely-fifo"}) {
    CHECK(write_file(tree, name, "new", &error));
    struct stat st;
    CHECK(::lstat((root + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1);
    CHECK_EQ(read_file(root + "/" + name), std::string("new"));
  }
  CHECK_EQ(read_file(outside + "/f"), std::string("outside"));
  char buf[8];
  CHECK(::read(reader, buf, sizeof buf) == 0);  // nothing went into the FIFO
  ::close(reader);
  CHECK(!write_file(tree, "dir", "new", &error));
  CHECK_EQ(error, os_text(EISDIR));
  CHECK(is_dir(root + "/dir"));
}

TEST(ordinary_files_are_rewritten_in_place) {
  // A regular file with one link keeps its inode, mode and owner; a file
  // that is read-only is refused unless the process may override modes.
  std::string root = make_temp_dir();
  struct Case {
    const char* name;
    mode_t mode;
  } cases[] = {{"plain", 0640}, {"executable", 0750}, {"read-only", 0444}};
  for (const Case& c : cases) {
    {
      std::ofstream(root + "/" + c.name) << "an older and longer text";
    }
    CHECK(::chmod((root + "/" + c.name).c_str(), c.mode) == 0);
  }
  OutputTree tree(root, rz::never_interrupted);
  std::string error;
  for (const Case& c : cases) {
    const std::string path = root + "/" + c.name;
    struct stat before;
    CHECK(::lstat(path.c_str(), &before) == 0);
    error.clear();
    const bool refused = (c.mode & 0200) == 0 && ::geteuid() != 0;
    CHECK_EQ(write_file(tree, c.name, "new", &error), !refused);
    struct stat after;
    CHECK(::lstat(path.c_str(), &after) == 0);
    CHECK_EQ(after.st_ino, before.st_ino);
    CHECK_EQ(after.st_mode & 07777, c.mode);
    CHECK_EQ(after.st_nlink, static_cast<nlink_t>(1));
    if (refused) {
      CHECK_EQ(error, os_text(EACCES));
      CHECK_EQ(read_file(path), std::string("an older and longer text"));
    } else {
      CHECK_EQ(read_file(path), std::string("new"));
    }
  }
}

TEST(dest_reached_through_a_symlink_is_used) {
  // The destination itself is taken as given, symlinks in it included.
  std::string real = make_temp_dir();
  std::string link = real + "_link";
  CHECK(::symlink(real.c_str(), link.c_str()) == 0);
  OutputTree tree(link + "/", rz::never_interrupted);
  std::string error;
  CHECK(write_file(tree, "sub/f", "ok", &error));
  CHECK_EQ(read_file(real + "/sub/f"), std::string("ok"));
  ::unlink(link.c_str());
}

int main() { return RUN_ALL_TESTS(); }
