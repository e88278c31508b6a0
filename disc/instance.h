// One disc program per role, user and desktop. The first to start listens on
// a Unix socket named after the role and the display, in the folder of the
// disc programs' sockets that only its user may enter (platform/posix/
// disc_door.h); a later start hands its drive choice to that one and ends,
// and the first brings its window forward. Only processes of the same user
// are heard, on both ends. A name that is held by something that does not
// answer as a disc program, or a folder that is not the user's own, never
// holds a start up for long: the program then runs on its own and says why.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <string>

namespace trimora::disc {

// The path of the socket of role key on this desktop; "" (*why says why)
// when the folder of the disc programs' sockets cannot be made or is not
// this user's own.
std::string InstanceSocketPath(const std::string& key, std::string* why);

class Instance : public QObject {
  Q_OBJECT
 public:
  // key names the role. After the call, First() tells whether this process
  // is the first: it then listens, and handed runs with the drive of each
  // later start ("" when it named none). Otherwise the first one has taken
  // drive (Handed()), or none could be reached or made: Alone() then says
  // why, in words for the operator.
  Instance(const std::string& key, const std::string& drive, std::function<void(const std::string&)> handed);
  ~Instance() override;
  bool First() const { return fd_ >= 0; }
  bool Handed() const { return handed_; }
  const std::string& Alone() const { return alone_; }

 private:
  void Take();

  int fd_ = -1;
  std::string path_;  // of the socket this process listens on
  dev_t device_ = 0;  // and the file it made there, removed when it ends
  ino_t inode_ = 0;
  bool handed_ = false;
  std::string alone_;
  QSocketNotifier* notifier_ = nullptr;
  std::function<void(const std::string&)> onHanded_;
};

}  // namespace trimora::disc
