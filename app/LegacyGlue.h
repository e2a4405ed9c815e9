#pragma once
// The join between the core's dialog and menu records and the Qt layer: binds
// every Action whose key names a core dialog item or core menu item, builds Qt
// menus from the core's named menu table, and on each tick of the event
// queue's timer carries what the core changed into the widgets and windows.
//
// The core thread writes and frees those records; every pass over them holds
// the core's registry lock, and a binding is dropped as soon as its dialog was
// closed or reopened, so no pointer into a freed item block is ever followed.
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <string>

#include "app/Action.h"
#include "app/LegacyItem.h"

class ActionPool;
class GraphicsWindow;
class QMenu;
class QWidget;

namespace ModDialog {
struct DialogRecType;
struct ItemRecType;
}  // namespace ModDialog
namespace MenuTable {
struct MenuSlot;
}  // namespace MenuTable

// The binding of one Action to one core dialog item or one core menu item.
class LegacyBinding : public LegacyItem {
 public:
  // Finds the item or menu item of the Action's key and attaches the binding;
  // nothing when the key names none.
  static void bind(Action& action);

  bool isDialogItem() const;
  bool isMenuItem() const;
  ModDialog::DialogRecType* dialog() const { return m_dialog; }
  QByteArray menuItemKey() const;

  bool isValid() const override;
  bool isMenuValid() const override;
  int itemKind() const override;
  int pointerKind() const override;
  bool isInverted() const override;
  bool isMacroEnabled() const override;
  void* valuePointer() const override;
  double guiScaler() const override;
  int numberMode() const override;
  int totalLength() const override;
  int digits() const override;
  QByteArray unit() const override;
  GraphicsWindow* graphicsWindow() const override;
  QByteArray menuEntryText() const override;
  void setMenuEntryText(const QByteArray& text) override;
  void syncWidgets(Action& action, bool force) override;
  void syncMenu(Action& action) override;

 private:
  LegacyBinding() = default;
  const ModDialog::ItemRecType* rec() const;  // null once the dialog closed or reopened
  ModDialog::ItemRecType* liveItem() const;
  void syncCheck(Action& a, ModDialog::ItemRecType& item);
  void syncText(Action& a, ModDialog::ItemRecType& item);
  bool syncDrag(Action& a, ModDialog::ItemRecType& item);  // false: the box was left as it was
  void syncList(Action& a, ModDialog::ItemRecType& item);
  void syncMultiCheck(Action& a, ModDialog::ItemRecType& item);
  void syncViewport(Action& a, ModDialog::ItemRecType& item);

  // The drag fields last given to the box, so an unchanged set is not applied again.
  struct DragFields {
    QString unit;
    int mode = -1, width = 0, digits = 0;
    double step = 0, minimum = 0, maximum = 0, scale = 0;
    int zero = 0;
    bool operator==(const DragFields& o) const {
      return unit == o.unit && mode == o.mode && width == o.width && digits == o.digits && step == o.step &&
             minimum == o.minimum && maximum == o.maximum && scale == o.scale && zero == o.zero;
    }
  };
  DragFields m_dragFields;
  QList<QPointer<QWidget>> m_dragBoxes;  // the boxes the fields were last given to

  // What the widgets were last brought up to: the item's mirrored fields as raw bytes, the
  // widget and the Action's widget epoch right after that sync.
  std::string m_shown;
  QPointer<QWidget> m_shownWidget;
  quint32 m_shownEpoch = 0;
  bool m_shownValid = false;

  ModDialog::DialogRecType* m_dialog = nullptr;
  ModDialog::ItemRecType** m_items = nullptr;  // the item table the binding was made on
  ModDialog::ItemRecType* m_item = nullptr;
  MenuTable::MenuSlot* m_menu = nullptr;
  QByteArray m_menuKey;  // the menu item's key when bound; a reused slot no longer matches
  int m_index = 0;
  int m_menuIndex = 0;
};

class LegacyGlue : public QObject {
  Q_OBJECT
 public:
  explicit LegacyGlue(ActionPool* pool);
  ~LegacyGlue() override;

  // The glue made last; null when it is gone.
  static LegacyGlue* instance();

  // How the glue makes and refreshes the graphics window of a view item; the
  // graphics layer fills these at start-up.
  struct GraphicsHooks {
    GraphicsWindow* (*make)(QWidget* viewport) = nullptr;
    bool (*isShown)(GraphicsWindow* window) = nullptr;
    void (*update)(GraphicsWindow* window) = nullptr;
  };
  static void setGraphicsHooks(const GraphicsHooks& hooks);
  static const GraphicsHooks& graphicsHooks();

  void matchAll();
  // Matches one action whose core item came after the pool was primed (items of a panel the
  // amplifier found at start-up defines): true when it is matched now.
  bool matchAdded(Action* action);
  int buildMenus();
  void synchronize();
  void bindDialog(const QByteArray& name);
  void syncDialog(QWidget* window);
  void unmatchDialog(const QByteArray& name);
  void unmatchAll();

  const QMap<QByteArray, ModDialog::DialogRecType*>& dialogs() const { return m_dialogs; }
  const QList<QPointer<Action>>& menuItemActions() const { return m_menuItemActions; }

  // Plain bridges; they do nothing when the glue is gone.
  static void ClearItemChanged(ModDialog::ItemRecType& item);
  static void ClearMenuItemChanged(MenuTable::MenuSlot& menu, int item);
  static void ReenableEvents(Action& action);

 public slots:
  void trigCoreMenu(const QByteArray& key);

 signals:
  void sigUpdateDlg(const QByteArray& dialogName);

 private:
  void applyWindowState(ModDialog::DialogRecType& d, QWidget* window);
  bool stillBound(const QByteArray& name) const;

  // A Qt menu built from a core menu: the menu's key, the slot it was last found in (0 while
  // the core has no such menu) and what its items were built from (keys, separators, submenus).
  struct BuiltMenu {
    QPointer<QMenu> menu;
    QByteArray key;
    int slot = 0;
    std::string shape;
    bool stale = false;
  };
  // The items of a built menu from its slot. At start-up a submenu's item is a placeholder
  // that its submenu, built later, takes the place of; afterwards the built submenu is put in.
  int fillMenu(BuiltMenu& built, QMap<QPair<int, int>, QAction*>* placeholders);
  // Builds again the Qt menus whose core menus were made anew or got other items (another
  // amplifier's menu) and builds those the core made after the start.
  void refreshMenus();

  ActionPool* m_pool;
  QMap<QByteArray, QList<QPointer<Action>>*> m_dialogActions;
  QMap<QByteArray, ModDialog::DialogRecType*> m_dialogs;
  QMap<QByteArray, ModDialog::ItemRecType**> m_boundItems;  // item table each binding was made on
  QList<QPointer<Action>> m_menuItemActions;
  QList<BuiltMenu> m_builtMenus;
  // The parent items of the built submenus, whose texts the core may change ("Export Format:
  // Igor Pro"): the menu slot, the item and the action that shows the submenu.
  struct SubmenuTitle {
    int slot;
    int item;
    QPointer<QAction> action;
  };
  QList<SubmenuTitle> m_submenuTitles;
};
