// The animation player: shows the frames of a clip file on a label, looping
// at the clip's frame rate while playing. A missing or unreadable clip shows
// nothing and is no error.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <string>
#include <vector>

namespace trimora::platform::qt {

class ClipPlayer : public QLabel {
 public:
  // scale: screen pixels per clip pixel (the clip is drawn for 96 dots per inch).
  ClipPlayer(QWidget* parent, double scale);

  // Loads the clip at path, replacing the one shown; "" shows nothing.
  void Open(const std::string& path);
  void SetPlaying(bool playing);
  bool Playing() const { return timer_.isActive(); }
  bool HasClip() const { return !frames_.empty(); }
  int FrameCount() const { return static_cast<int>(frames_.size()); }
  int CurrentFrame() const { return frame_; }
  // The clip's size on this screen; empty when no clip is loaded.
  QSize ClipSize() const { return size_; }

 private:
  void Show(int frame);

  double scale_;
  std::string path_;
  std::vector<QPixmap> frames_;
  QSize size_;
  int frame_ = 0;
  QTimer timer_;
};

}  // namespace trimora::platform::qt
