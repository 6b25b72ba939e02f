#pragma once

#include "kit/widgets.h"

class QGraphicsSimpleTextItem;
class QGraphicsView;

namespace nuvelta {

class ElidedLabel;
class FlatButton;
class PurchaseTable;
class ServiceGateway;
class Session;

// The profile tab: the avatar with the user's initials, the name, the
// balance card with "DOŁADUJ KONTO", and the table of purchased titles.
// `fetch_profile` asks the service for the profile and shows it; the
// profile also replaces the session's user record and owned set.
class ProfileTab : public PanelFrame {
  Q_OBJECT

 public:
  ProfileTab(ServiceGateway& service, Session& session, QWidget* parent = nullptr);

  // The controls in Tab order.
  std::vector<QWidget*> tab_order() const;

  // Fetches the profile and shows it; nothing while nobody is logged in,
  // and nothing changes when it fails.
  void fetch_profile();

 signals:
  // A profile was fetched and shown.
  void profile_shown();

 private:
  ServiceGateway& service_;
  Session& session_;
  PanelFrame* center_frame_ = nullptr;
  QGraphicsView* profile_canvas_ = nullptr;
  // The avatar's text item, through which the initials are replaced.
  QGraphicsSimpleTextItem* avatar_text_ = nullptr;
  ElidedLabel* lbl_profile_name_ = nullptr;
  ClickableLabel* lbl_profile_role_ = nullptr;
  PanelFrame* card_frame_ = nullptr;
  ElidedLabel* lbl_profile_balance_ = nullptr;
  FlatButton* btn_add_funds_ = nullptr;
  PurchaseTable* tree_profile_ = nullptr;
};

}  // namespace nuvelta
