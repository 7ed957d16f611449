// Another program, spoken to in lines over its standard input and output.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "error.hpp"
#include "os/handle.hpp"

namespace mirelan::bench {

// Proportional set sizes, in bytes: a page that several processes map counts for each as its share.
struct Memory {
  double all = 0;
  double allocated = 0;  // without mapped files, whose shares change with whatever else runs
};

class Child {
 public:
  static Result<Child> start(std::vector<std::string> arguments);
  Child(Child&&) = default;
  // Asks it to end, and waits until it has.
  ~Child();

  Result<> write_line(std::string line);
  // Fails when the program has ended, or stays silent for a minute.
  Result<std::string> read_line();

  // Of the program and of all processes below it.
  Memory memory() const;

 private:
  Child(std::string program, pid_t pid, os::Handle socket)
      : program_(std::move(program)), pid_(pid), socket_(std::move(socket)) {}

  int socket() const { return static_cast<int>(socket_.value()); }

  std::string program_;
  pid_t pid_;
  os::Handle socket_;
};

}  // namespace mirelan::bench
