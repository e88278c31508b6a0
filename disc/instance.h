// One disc program per role, user and desktop. The first to start listens on
// a Unix socket of the abstract namespace named after them; a later start
// hands its drive choice to that one and ends, and the first brings its
// window forward. Only processes of the same user are heard, on both ends.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <string>

namespace trimora::disc {

class Instance : public QObject {
  Q_OBJECT
 public:
  // key names the role. After the call, First() tells whether this process
  // is the first: it then listens, and handed runs with the drive of each
  // later start ("" when it named none). Otherwise the first one has taken
  // drive, or (Handed() false) none could be reached or made.
  Instance(const std::string& key, const std::string& drive, std::function<void(const std::string&)> handed);
  ~Instance() override;
  bool First() const { return fd_ >= 0; }
  bool Handed() const { return handed_; }

 private:
  void Take();

  int fd_ = -1;
  bool handed_ = false;
  QSocketNotifier* notifier_ = nullptr;
  std::function<void(const std::string&)> onHanded_;
};

}  // namespace trimora::disc
