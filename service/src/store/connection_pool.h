// A fixed set of database connections handed out one per caller. Callers
// beyond the set wait; a connection found broken is replaced on next use.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvalen::sync::store {

template <class Connection>
class ConnectionPool {
 public:
  using Factory = std::function<std::unique_ptr<Connection>()>;

  ConnectionPool(Factory factory, std::size_t size) : factory_(std::move(factory)), free_slots_(size) {}

  class Lease {
   public:
    Lease(ConnectionPool& pool, std::unique_ptr<Connection> conn) : pool_(pool), conn_(std::move(conn)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_.give_back(std::move(conn_), broken_); }
    Connection& operator*() { return *conn_; }
    Connection* operator->() { return conn_.get(); }
    // The connection is dropped instead of reused.
    void mark_broken() { broken_ = true; }

   private:
    ConnectionPool& pool_;
    std::unique_ptr<Connection> conn_;
    bool broken_ = false;
  };

  Lease acquire() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !idle_.empty() || free_slots_ > 0; });
    if (!idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(conn));
    }
    --free_slots_;
    lock.unlock();
    try {
      return Lease(*this, factory_());
    } catch (...) {
      std::lock_guard relock(mutex_);
      ++free_slots_;
      ready_.notify_one();
      throw;
    }
  }

 private:
  void give_back(std::unique_ptr<Connection> conn, bool broken) {
    std::lock_guard lock(mutex_);
    if (broken || !conn) {
      ++free_slots_;
    } else {
      idle_.push_back(std::move(conn));
    }
    ready_.notify_one();
  }

  Factory factory_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t free_slots_;
};

// Runs `work` on a pooled connection. A connection whose work threw is
// dropped and reopened on a later use, so a full disk or a lost server leaves
// no half-finished state behind.
template <class Connection, class Work>
auto with_connection(ConnectionPool<Connection>& pool, Work&& work) {
  auto lease = pool.acquire();
  try {
    return work(*lease);
  } catch (...) {
    lease.mark_broken();
    throw;
  }
}

// Runs `work` inside one transaction on `c` (which offers exec() and
// rollback()); nothing of it stays when it throws.
template <class Connection, class Work>
auto in_transaction(Connection& c, const char* begin, Work&& work) {
  c.exec(begin);
  try {
    auto result = work();
    c.exec("COMMIT");
    return result;
  } catch (...) {
    c.rollback();
    throw;
  }
}

}  // namespace orvalen::sync::store
