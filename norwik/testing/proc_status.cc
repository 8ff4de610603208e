#include "norwik/testing/proc_status.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace norwik::testing {

long ProcStatusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) +
                       "/status");
  const std::string key = field + ":";
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

namespace {

// The parent and the state letter in /proc/PID/stat; parent 0 when gone.
std::pair<pid_t, char> parentAndState(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::stringstream all;
  all << in.rdbuf();
  const std::string stat = all.str();
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return {0, 0};
  std::istringstream rest(stat.substr(close + 2));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return {parent, state};
}

}  // namespace

std::vector<std::pair<pid_t, char>> ChildrenOf(pid_t pid) {
  std::vector<std::pair<pid_t, char>> out;
  const std::string id = std::to_string(pid);
  // The kernel's list where it keeps one: a look at every process is slow
  // under an emulator, with many tests running.
  if (std::ifstream children("/proc/" + id + "/task/" + id + "/children"); children) {
    for (pid_t child = 0; children >> child;) {
      out.emplace_back(child, parentAndState(std::to_string(child)).second);
    }
    return out;
  }
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto [parent, state] = parentAndState(name);
    if (parent == pid) out.emplace_back(std::stoi(name), state);
  }
  return out;
}

std::vector<std::string> AsPidOne(const Command& norwik) {
  std::vector<std::string> argv = {"unshare", "--pid", "--fork", "--kill-child", norwik.Program};
  argv.insert(argv.end(), norwik.Argv.begin() + 1, norwik.Argv.end());
  return argv;
}

}  // namespace norwik::testing
