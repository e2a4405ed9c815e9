#pragma once
// What an Action needs of its match to a legacy core dialog item or to an
// entry of the core's named menu table. The legacy glue derives from this
// class, reads the core's records behind it and installs the matcher that
// finds and attaches the item of a key.
#include <QtCore/QByteArray>

class Action;
class GraphicsWindow;

class LegacyItem {
 public:
  virtual ~LegacyItem();

  virtual bool isValid() const = 0;      // the item record exists
  virtual bool isMenuValid() const = 0;  // the menu entry exists
  // Fields of the item record.
  virtual int itemKind() const = 0;
  virtual int pointerKind() const = 0;
  virtual bool isInverted() const = 0;
  virtual bool isMacroEnabled() const = 0;
  virtual void* valuePointer() const = 0;  // the bound core variable
  virtual double guiScaler() const = 0;
  virtual int numberMode() const = 0;
  virtual int totalLength() const = 0;
  virtual int digits() const = 0;
  virtual QByteArray unit() const = 0;  // core 8-bit text
  virtual GraphicsWindow* graphicsWindow() const = 0;
  // Text of the matched menu entry (core 8-bit text).
  virtual QByteArray menuEntryText() const = 0;
  virtual void setMenuEntryText(const QByteArray& text) = 0;
  // Brings the Action's widgets, or its QAction, in line with the core's record.
  virtual void syncWidgets(Action& action, bool force) = 0;
  virtual void syncMenu(Action& action) = 0;

  // Finds the item or menu entry of the Action's key and attaches it with
  // Action::setLegacyItem; installed by the legacy glue.
  using Matcher = void (*)(Action& action);
  static void setMatcher(Matcher matcher);
  static Matcher matcher();
};
