/*
 * Reads process figures from the text files under a proc folder and adds them up over a process
 * tree. Every lookup goes through one "Key:" reader that answers with empty text on failure, which
 * the callers turn into 0 or a skipped process. The sums first take a list of pids and then read
 * each one, so a process that ends in between adds nothing.
 */
#include "proc_tree.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace quorix::bench {
namespace {

// The value of "Key:" in /proc/<pid>/<file>, as text; empty when missing.
std::string field(const std::string& proc_root, int pid, const std::string& file, const std::string& key) {
  std::ifstream in(proc_root + "/" + std::to_string(pid) + "/" + file);
  std::string line;
  // The colon belongs to the match: "Pss:" must not accept the line "Pss_Anon:".
  const std::string prefix = key + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) {
      // Extraction skips the tab and padding and stops at the next space, so "VmRSS:\t1000 kB"
      // gives "1000".
      std::istringstream rest(line.substr(prefix.size()));
      std::string value;
      rest >> value;
      return value;
    }
  return {};
}

std::string status_field(const std::string& proc_root, int pid, const std::string& key) {
  return field(proc_root, pid, "status", key);
}

// False for empty text, which lets one test reject both missing fields and entries such as "self".
bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<int> process_tree(int root, const std::string& proc_root) {
  std::multimap<int, int> children;  // parent -> child
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(proc_root, ec)) {
    const std::string name = entry.path().filename().string();
    if (!all_digits(name)) continue;
    const int pid = std::atoi(name.c_str());
    const std::string ppid = status_field(proc_root, pid, "PPid");
    if (all_digits(ppid)) children.emplace(std::atoi(ppid.c_str()), pid);
  }
  std::vector<int> tree;
  // Children can still name a parent that is gone, so the root itself must be readable before its
  // tree counts.
  if (status_field(proc_root, root, "PPid").empty()) return tree;
  tree.push_back(root);
  // Breadth-first by index, because the list grows while it is walked: 100 adds 101 and 103, then
  // 101 adds 102. The search before each push keeps pids unique and ends the walk even if the
  // parent links form a loop.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it)
      if (std::find(tree.begin(), tree.end(), it->second) == tree.end()) tree.push_back(it->second);
  }
  return tree;
}

long process_rss_kib(int pid, const std::string& proc_root) {
  const std::string kib = status_field(proc_root, pid, "VmRSS");
  return all_digits(kib) ? std::atol(kib.c_str()) : 0;
}

long tree_rss_kib(int root, const std::string& proc_root) {
  long sum = 0;
  for (int pid : process_tree(root, proc_root)) sum += process_rss_kib(pid, proc_root);
  return sum;
}

long process_pss_kib(int pid, const std::string& proc_root) {
  const std::string kib = field(proc_root, pid, "smaps_rollup", "Pss");
  return all_digits(kib) ? std::atol(kib.c_str()) : 0;
}

std::string process_name(int pid, const std::string& proc_root) { return status_field(proc_root, pid, "Name"); }

TreePss tree_pss_kib(int root, const std::string& name, const std::string& proc_root) {
  TreePss sum;
  for (int pid : process_tree(root, proc_root)) {
    const long kib = process_pss_kib(pid, proc_root);
    sum.total_kib += kib;
    if (process_name(pid, proc_root) == name) sum.named_kib += kib;
  }
  return sum;
}

// Sorts its own copy, leaving the caller's order alone. For {8, 2, 4, 6} the middle pair is 4 and
// 6, giving 5.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace quorix::bench
