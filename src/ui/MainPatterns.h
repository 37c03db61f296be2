#pragma once
// The pattern boxes of the Tag, Rename and Import List pages: patterns
// added and deleted there, read from the options at start and written back
// when the window closes.
#include <functional>
#include <optional>
#include <vector>

#include "platform/Types.h"

class QComboBox;
class QWidget;

namespace quenlar {

class TOptions;

class TPatternBoxes {
 public:
  // The patterns to add, none when the user cancelled.
  using TEditor = std::function<std::optional<std::vector<WString>>()>;

  // Without `editor` the user is asked with a plain multi-line box parented
  // to `window`.
  TPatternBoxes(QComboBox& tagBox, QComboBox& renameBox, QComboBox& importBox, QWidget& window, TEditor editor);

  void Add(QComboBox& box);
  void Delete(QComboBox& box);
  void Load(const TOptions& options);
  void Store(TOptions& options) const;

 private:
  QComboBox& tagBox_;
  QComboBox& renameBox_;
  QComboBox& importBox_;
  QWidget& window_;
  TEditor editor_;
};

}  // namespace quenlar
