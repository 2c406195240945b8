// Memory of a process and everything it started, read from /proc, and the
// small statistics the shell benchmark reports.
#pragma once

#include <string>
#include <vector>

namespace quorix::bench {

// `root` and all its descendants (children, grandchildren, ...) that exist
// under `proc_root` now, `root` first. Processes that vanish while the tree is
// read are left out.
std::vector<int> process_tree(int root, const std::string& proc_root = "/proc");

// VmRSS of one process in KiB; 0 when it has none (a zombie) or is gone.
long process_rss_kib(int pid, const std::string& proc_root = "/proc");

// Sum of VmRSS over process_tree(root).
long tree_rss_kib(int root, const std::string& proc_root = "/proc");

// Proportional set size of one process in KiB (the "Pss" of smaps_rollup):
// each shared page counted as its share among the processes that map it, so
// the sizes of a tree add up to what the tree costs. 0 when it is gone.
long process_pss_kib(int pid, const std::string& proc_root = "/proc");

// The process's name as the kernel keeps it ("Name" of its status).
std::string process_name(int pid, const std::string& proc_root = "/proc");

// Sum of PSS over process_tree(root), and the part of the processes named `name`.
struct TreePss {
  long total_kib = 0;
  long named_kib = 0;
};
TreePss tree_pss_kib(int root, const std::string& name, const std::string& proc_root = "/proc");

// Median of the values; 0 for none.
double median(std::vector<double> values);

}  // namespace quorix::bench
