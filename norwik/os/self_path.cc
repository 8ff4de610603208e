#include "norwik/os/self_path.h"

#include <vector>

namespace norwik {

std::string CleanPath(std::string_view path) {
  const bool rooted = path.starts_with('/');
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);  // a relative path may climb above its start
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string DirectoryOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return CleanPath(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

std::string RelativeFile(std::string_view exePath, std::string_view name) {
  std::string dir = DirectoryOf(exePath);
  if (!dir.ends_with('/')) dir += '/';
  return dir + std::string(name);
}

std::string RelativeFile(std::string_view name) {
  const Result<std::string>& exe = ExecutablePath();
  if (exe.Err.Failed()) return std::string(name);
  return RelativeFile(exe.Value, name);
}

}  // namespace norwik
