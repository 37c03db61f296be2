/*
 * Lets a language file reach a Qt form through TQtLangForm, which finds controls by object name
 * and sets their captions. LangText gives texts with English fallbacks. ApplyLanguage wraps a form
 * in the adapter for the length of one ApplyToForm call.
 */
#include "FormLanguage.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>

#include "ui/base/QtText.h"

namespace quenlar {

namespace {

// Returns only direct children that are widgets, in the order children() holds them. SetTabText's
// child index counts in this same list.
QList<QWidget*> ChildWidgets(QWidget* parent) {
  QList<QWidget*> widgets;
  for (QObject* child : parent->children())
    if (child->isWidgetType()) widgets.append(static_cast<QWidget*>(child));
  return widgets;
}

}  // namespace

// The search is depth first: a match among a child's descendants is returned before that child's
// later siblings are checked.
QWidget* FindControl(QWidget* root, const QString& name) {
  for (QWidget* child : ChildWidgets(root)) {
    if (child->objectName() == name) return child;
    if (QWidget* found = FindControl(child, name)) return found;
  }
  return nullptr;
}

void SetControlCaption(QWidget* control, const QString& text) {
  if (auto* button = qobject_cast<QAbstractButton*>(control)) button->setText(text);
  else if (auto* label = qobject_cast<QLabel*>(control)) label->setText(text);
  else if (auto* group = qobject_cast<QGroupBox*>(control)) group->setTitle(text);
  else if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(text);
  else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) memo->setPlainText(text);
  else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    // An editable combo gets the text in its edit field; a non-editable one is left as it is.
    if (combo->isEditable()) combo->setEditText(text);
  } else {
    // Any other widget gets the text as its window title.
    control->setWindowTitle(text);
  }
}

WString TQtLangForm::FormName() const { return FromQ(form_->objectName()); }

void TQtLangForm::SetFormCaption(const WString& text) { form_->setWindowTitle(ToQ(text)); }

void TQtLangForm::SetControlText(const WString& name, const WString& text) {
  if (QWidget* control = FindControl(form_, ToQ(name))) SetControlCaption(control, ToQ(text));
}

void TQtLangForm::SetTabText(std::int32_t child, std::int32_t tab, const WString& text) {
  const QList<QWidget*> children = ChildWidgets(form_);
  // An index outside the form's direct widget children is ignored. So is a child that is neither a
  // tab widget nor a tab bar.
  if (child < 0 || child >= children.size()) return;
  QWidget* target = children.at(child);
  if (auto* tabs = qobject_cast<QTabWidget*>(target)) {
    if (tab < tabs->count()) tabs->setTabText(tab, ToQ(text));
  } else if (auto* bar = qobject_cast<QTabBar*>(target)) {
    if (tab < bar->count()) bar->setTabText(tab, ToQ(text));
  }
}

QString LangText(const TMultiLang& language, const char16_t* key, const char16_t* english) {
  // A file that is open but gives empty text for the key also falls back to the English.
  const WString text = language.IsOpen() ? language.CustomText(key) : WString();
  return ToQ(text.empty() ? WString(english) : text);
}

void ApplyLanguage(const TMultiLang& language, QWidget* form) {
  TQtLangForm adapter(form);
  language.ApplyToForm(adapter);
}

}  // namespace quenlar
