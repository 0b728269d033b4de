// Runs one task on a dedicated, named thread with a given stack size and
// hands its result back to the caller.
#pragma once

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace orvalen::startup {

inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// The thread could not be started; `reason` is the system's error text.
struct SpawnFailure {
  std::string reason;
};
// The task threw; `reason` is what it said.
struct TaskFailure {
  std::string reason;
};

template <typename T>
using WorkerResult = std::variant<T, SpawnFailure, TaskFailure>;

template <typename T>
WorkerResult<T> run_on_worker(const char* name, std::size_t stack_size, const std::function<T()>& task) {
  struct Job {
    const std::function<T()>* task;
    const char* name;
    std::optional<T> value;
    std::string error;
  } job{&task, name, std::nullopt, {}};

  auto entry = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    pthread_setname_np(pthread_self(), j->name);
    try {
      j->value.emplace((*j->task)());
    } catch (const std::exception& e) {
      j->error = e.what();
    } catch (...) {
      j->error = "unknown error";
    }
    return nullptr;
  };

  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, entry, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return SpawnFailure{std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")"};
  pthread_join(thread, nullptr);
  if (job.value) return std::move(*job.value);
  return TaskFailure{job.error};
}

}  // namespace orvalen::startup
