// Resident memory of a process and everything it started, read from /proc,
// and the small statistics the shell benchmark reports.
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

// Median of the values; 0 for none.
double median(std::vector<double> values);

}  // namespace quorix::bench
