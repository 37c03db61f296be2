#pragma once
// A Qt window as a language file sees it: controls found by their object
// names, depth first in creation order, and the tab texts of a direct child.
#include <QWidget>

#include "settings/MultiLang.h"

namespace quenlar {

class TQtLangForm : public TLangForm {
 public:
  explicit TQtLangForm(QWidget* form) : form_(form) {}

  WString FormName() const override;
  void SetFormCaption(const WString& text) override;
  void SetControlText(const WString& name, const WString& text) override;
  void SetTabText(std::int32_t child, std::int32_t tab, const WString& text) override;

 private:
  QWidget* form_;
};

// Sets the caption of a control the way a language file means it: a
// button's or label's text, a group box's title, an edit's text.
void SetControlCaption(QWidget* control, const QString& text);
// The first widget below `root` named `name`, depth first in creation order.
QWidget* FindControl(QWidget* root, const QString& name);
// A text of the "Custom" section that is no control's caption (a status
// line, a list entry, a note): the language file's, or `english` when no
// file is in use or the file lacks the key.
QString LangText(const TMultiLang& language, const char16_t* key, const char16_t* english);
// Applies the language file's sections for the form (nothing when no file is
// open).
void ApplyLanguage(const TMultiLang& language, QWidget* form);

}  // namespace quenlar
