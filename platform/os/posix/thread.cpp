/*
 * Runs a function on a new named pthread and returns once it has ended.
 */
#include "os/thread.hpp"

#include <pthread.h>

namespace mirelan::os {

IoResult<> run_on_thread(const std::string& name, size_t stack_size, std::function<void()> body) {
  // The thread uses this closure by address, so this function must not return before the join.
  auto start = [&] {
    pthread_setname_np(pthread_self(), name.c_str());
    body();
  };
  const auto entry = [](void* function) -> void* {
    (*static_cast<decltype(start)*>(function))();
    return nullptr;
  };

  pthread_t thread{};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, stack_size);
  if (error == 0) error = pthread_create(&thread, &attributes, entry, &start);
  pthread_attr_destroy(&attributes);
  // These calls return their error instead of setting errno.
  if (error != 0) return failure(IoError({error, std::generic_category()}));

  pthread_join(thread, nullptr);
  return ok();
}

}  // namespace mirelan::os
