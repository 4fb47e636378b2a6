#pragma once
// The post-conversion actions stored with a profile: each an action type ("burn",
// "device_upload", "web_upload", ...) with a list of target names ("youtube", ...). They are
// kept, read and written, never interpreted.
//
//   <final_actions>
//     <final_action type="web_upload"><target name="youtube"/>...</final_action>
//   </final_actions>
//
// A target's name is written as the "name" attribute of its element; files that carry it as
// the element's text instead are read too.
#include <string>
#include <string_view>
#include <vector>

#include "orb/orb_safe_list.h"
#include "orb/xml_wrapper.h"

class IFinalAction {
 public:
  virtual std::string GetType() const = 0;
  virtual int GetTargetCount() const = 0;
  virtual std::string GetTarget(int index) const = 0;  // empty outside 0..count-1

 protected:
  ~IFinalAction() = default;
};

class FinalActionList {
 public:
  class FinalAction final : public IFinalAction {
   public:
    std::vector<std::string> Targets;
    std::string Type;

    std::string GetType() const override { return Type; }
    int GetTargetCount() const override { return static_cast<int>(Targets.size()); }
    std::string GetTarget(int index) const override;

    // Load: the type and the targets of a "final_action" element; true when it has a target.
    virtual bool Load(XML::XMLNodeWrapper node);
    virtual bool CanLoad(XML::XMLNodeWrapper node) const;  // the node is a "final_action"
    // Save: the type attribute and one "target" element per target, replacing old ones.
    virtual bool Save(XML::XMLNodeWrapper node) const;
    virtual bool CanSave(XML::XMLNodeWrapper node) const;
    bool LoadFromNode(XML::XMLNodeWrapper node);
    bool SaveToNode(XML::XMLNodeWrapper node) const;
  };

  FinalActionList() = default;
  FinalActionList(const FinalActionList&) = delete;
  FinalActionList& operator=(const FinalActionList&) = delete;
  virtual ~FinalActionList() = default;

  // Load: rebuilds the list from the "final_action" elements of the node, in document order
  // (other children are skipped); true when it holds at least one action.
  virtual bool Load(XML::XMLNodeWrapper node);
  // Save: replaces the node's "final_action" elements by the list; true when all were written.
  virtual bool Save(XML::XMLNodeWrapper node) const;
  virtual bool CanLoad(XML::XMLNodeWrapper node) const;  // the node is a "final_actions"
  virtual bool CanSave(XML::XMLNodeWrapper node) const;
  bool LoadFromNode(XML::XMLNodeWrapper node);
  bool SaveToNode(XML::XMLNodeWrapper node) const;

  // Read access for those that show or compare the actions.
  int Count() const { return Actions.Count(); }
  const IFinalAction* Get(int index) const { return Actions.Get(index); }

  OrbSafeList<FinalAction> Actions;
};
