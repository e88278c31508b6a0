#include "platform/qt/clip_player.h"

#include <QImage>

#include "platform/qt/avi_clip.h"

namespace trimora::platform::qt {

ClipPlayer::ClipPlayer(QWidget* parent, double scale) : QLabel(parent), scale_(scale) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    if (!frames_.empty()) Show((frame_ + 1) % static_cast<int>(frames_.size()));
  });
}

void ClipPlayer::Open(const std::string& path) {
  if (path == path_ && !frames_.empty()) return;
  path_ = path;
  frames_.clear();
  size_ = QSize();
  frame_ = 0;
  clear();
  std::optional<AviClip> clip = path.empty() ? std::nullopt : LoadAviClip(path);
  if (!clip) {
    timer_.stop();
    return;
  }
  size_ = QSize(static_cast<int>(clip->width * scale_ + 0.5), static_cast<int>(clip->height * scale_ + 0.5));
  for (const std::vector<std::uint8_t>& rgba : clip->frames) {
    QImage image(rgba.data(), clip->width, clip->height, clip->width * 4, QImage::Format_RGBA8888);
    QPixmap pixmap = QPixmap::fromImage(image.copy());
    if (size_ != pixmap.size()) pixmap = pixmap.scaled(size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    frames_.push_back(std::move(pixmap));
  }
  timer_.setInterval(clip->microsPerFrame > 0 ? std::max(clip->microsPerFrame / 1000, 10) : 100);
  Show(0);
}

void ClipPlayer::SetPlaying(bool playing) {
  if (playing && !frames_.empty()) {
    if (!timer_.isActive()) timer_.start();
  } else {
    timer_.stop();
  }
}

void ClipPlayer::Show(int frame) {
  frame_ = frame;
  setPixmap(frames_[frame]);
}

}  // namespace trimora::platform::qt
