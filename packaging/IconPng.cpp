// Renders the program's icon, compiled in as XPM, to a square PNG of the given size, so that
// the menus show the same picture as the window without a second copy of it in the tree.
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "res/Resources.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SIZE OUT.png\n", argv[0]);
    return 64;
  }
  char* end = nullptr;
  const long size = std::strtol(argv[1], &end, 10);
  const QImage icon(res::kIcon128);
  if (icon.isNull() || icon.width() != icon.height()) {
    std::fprintf(stderr, "%s: the compiled-in icon cannot be read\n", argv[0]);
    return 1;
  }
  // Whole multiples only: the icon is pixel art, and anything else would blur or distort it.
  if (*end != '\0' || size < icon.width() || size > 1024 || size % icon.width() != 0) {
    std::fprintf(stderr, "%s: SIZE must be a multiple of %d up to 1024\n", argv[0], icon.width());
    return 64;
  }
  const QImage out = icon.convertToFormat(QImage::Format_ARGB32)
                         .scaled(static_cast<int>(size), static_cast<int>(size),
                                 Qt::IgnoreAspectRatio, Qt::FastTransformation);
  if (!out.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
