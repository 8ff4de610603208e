// norwik/testing/temp_dir.h
//
// A directory of its own for one test, removed with everything in it when the
// object goes.
#ifndef NORWIK_NORWIK_TESTING_TEMP_DIR_H_
#define NORWIK_NORWIK_TESTING_TEMP_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace norwik::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "norwik_test.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }

  // Writes `content` to the file `name` in this directory, readable by its
  // owner alone (as a file that holds a token should be); returns its path.
  std::string Write(const std::string& name, const std::string& content) const {
    std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << content;
    std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
    return file;
  }

 private:
  std::string path_;
};

}  // namespace norwik::testing

#endif  // NORWIK_NORWIK_TESTING_TEMP_DIR_H_
