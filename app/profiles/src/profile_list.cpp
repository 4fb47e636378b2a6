/*
 * Keeps an ordered list of profiles in step with a "profileset" XML document. Loading empties the
 * list, asks the prototype for a fresh object per child node and lets that object read the node. A
 * "profile" element that fails to load is kept as raw XML with its position, and saving weaves it
 * back in at that place. The file and text entry points share LoadFromDocument and SaveToDocument.
 * Loading and inserting need a prototype.
 */
#include "orb/profile_list.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "xml_attributes.h"

namespace {

bool IsProfileSet(const XML::XMLNodeWrapper& node) {
  std::string name;
  return node.IsElement() && node.GetName(&name) && name == "profileset";
}

}  // namespace

XMLProfileList::XMLProfileList(std::unique_ptr<XMLProfile> prototype) : prototype_(std::move(prototype)) {}

XMLProfileList::~XMLProfileList() { Clear(); }

// Reads only the root's "ver", without creating profiles. The result of Load is not tested; the
// root check decides. A true result with version 0 can also mean that "ver" is missing or not a
// number.
bool XMLProfileList::GetFileVersion(const std::string& path, int* version) {
  if (!version) return false;
  *version = 0;
  try {
    XML::XMLDocumentWrapper document;
    document.Load(path);
    const XML::XMLNodeWrapper root = document.GetRootNode();
    if (!IsProfileSet(root)) return false;
    *version = orb_profiles::ReadAttribute(root, "ver", 0);
    return true;
  } catch (...) {
    return false;
  }
}

// Success means at least one profile was read, so damaged neighbours alone do not set an error. On
// failure the causes are tried from the most specific down: parser message, wrong root element,
// then nothing readable.
bool XMLProfileList::LoadDocument(XML::XMLDocumentWrapper document, const std::string& what) {
  if (LoadFromDocument(document)) {
    lastError_.clear();
    return true;
  }
  const std::string parseError = document.GetError();
  if (!parseError.empty())
    lastError_ = what + ": " + parseError;
  else if (!IsProfileSet(document.GetRootNode()))
    lastError_ = what + ": the document element is not \"profileset\"";
  else
    lastError_ = what + ": no profile could be read";
  return false;
}

bool XMLProfileList::LoadFromFile(const std::string& path) {
  // Clearing comes before the prototype check, so a refused load leaves an empty list and not the
  // previous document's profiles.
  Clear();
  if (!prototype_) {
    lastError_ = "no prototype profile";
    return false;
  }
  try {
    XML::XMLDocumentWrapper document;
    document.Load(path);
    return LoadDocument(document, path);
  } catch (...) {
    lastError_ = path + ": out of memory";
    return Count() > 0;
  }
}

bool XMLProfileList::LoadFromXML(std::string_view text) {
  Clear();
  if (!prototype_) {
    lastError_ = "no prototype profile";
    return false;
  }
  try {
    XML::XMLDocumentWrapper document;
    document.LoadXML(text);
    return LoadDocument(document, "profile text");
  } catch (...) {
    lastError_ = "profile text: out of memory";
    return Count() > 0;
  }
}

bool XMLProfileList::SaveToFile(const std::string& path) {
  try {
    XML::XMLDocumentWrapper document;
    // Refusing here, before Save runs, leaves an existing file as it was. Kept unreadable entries
    // do not count as written profiles.
    if (!SaveToDocument(document)) {
      lastError_ = path + ": no profile to write";
      return false;
    }
    // Reset first, so that a value left by an earlier call is not reported as the reason.
    errno = 0;
    if (!document.Save(path)) {
      // Copied at once because building the message may itself change errno.
      const int reason = errno;
      lastError_ = path + ": the file cannot be written" + (reason ? std::string(" (") + std::strerror(reason) + ")" : "");
      return false;
    }
    lastError_.clear();
    return true;
  } catch (...) {
    lastError_ = path + ": out of memory";
    return false;
  }
}

bool XMLProfileList::SaveToXML(std::string* text) {
  if (!text) return false;
  try {
    XML::XMLDocumentWrapper document;
    // A local string takes the XML, so the caller's text changes only on success.
    std::string xml;
    if (!SaveToDocument(document) || !document.GetXML(&xml)) {
      lastError_ = "no profile to write";
      return false;
    }
    *text = std::move(xml);
    lastError_.clear();
    return true;
  } catch (...) {
    return false;
  }
}

// Hands over the pending names and empties the list, so a second call returns nothing new until
// another load adds some.
std::vector<std::string> XMLProfileList::TakeUnreadableNotice() { return std::exchange(notice_, {}); }

XMLProfile* XMLProfileList::Add() { return Insert(Count()); }

// An index equal to Count() appends; anything beyond it, or below 0, gives null.
XMLProfile* XMLProfileList::Insert(int index) {
  if (!prototype_ || index < 0 || index > Count()) return nullptr;
  try {
    std::unique_ptr<XMLProfile> profile = prototype_->CreateNew();
    if (!profile) return nullptr;
    XMLProfile* raw = profile.release();
    Profiles.Insert(index, raw);
    return raw;
  } catch (...) {
    return nullptr;
  }
}

void XMLProfileList::Delete(int index) { Profiles.Delete(index); }

// The kept XML must go together with the profiles, or the next save would write entries of an
// earlier document. told_ stays, so loading the same damaged text again adds no second notice.
void XMLProfileList::Clear() {
  Profiles.Clear();
  unreadable_.clear();
}

bool XMLProfileList::LoadFromDocument(XML::XMLDocumentWrapper document) {
  if (document.IsEmpty()) return false;
  try {
    const XML::XMLNodeWrapper root = document.GetRootNode();
    if (!IsProfileSet(root)) return false;
    Version = orb_profiles::ReadAttribute(root, "ver", 0);
    if (!prototype_) return Count() > 0;
    // Sibling by sibling: asking for child i walks from the first child each time.
    for (XML::XMLNodeWrapper child = root.GetNode(0); !child.IsEmpty(); child = child.GetNextSibling()) {
      std::unique_ptr<XMLProfile> profile = prototype_->CreateNew();
      if (profile && profile->LoadFromNode(child)) {
        Profiles.Add(profile.release());
        continue;
      }
      // Comments and other elements are dropped; a damaged profile is kept as it stands.
      std::string name;
      if (!child.IsElement() || !child.GetName(&name) || name != "profile") continue;
      Unreadable kept;
      if (!child.GetXML(&kept.xml)) continue;
      kept.name = orb_profiles::ReadAttribute(child, "name", std::string_view());
      // Position is the number of profiles read so far. For A, damaged X, B this is 1, so saving
      // writes X just ahead of the profile at index 1, which is B.
      kept.before = Count();
      // The set is keyed by the whole XML text, so two different damaged profiles with one name
      // are both noticed. This must run before the move below empties kept.
      if (told_.insert(kept.xml).second) notice_.push_back(kept.name);
      unreadable_.push_back(std::move(kept));
    }
  } catch (...) {
  }
  // An exception ends the loop early, and the profiles read until then still count.
  return Count() > 0;
}

bool XMLProfileList::SaveToDocument(XML::XMLDocumentWrapper document) {
  if (document.IsEmpty()) return false;
  try {
    document.Clear();
    XML::XMLNodeWrapper root = document.AppendNode("profileset");
    if (root.IsEmpty()) return false;
    root.SetAttributeValue("ver", Version);
    bool any = false;
    size_t next = 0;  // the next kept profile
    // Writes the kept entries due at this position. It relies on unreadable_ being sorted by
    // before, which loading ensures because Count() only grows there; next moves on, so no entry
    // is written twice.
    auto writeKept = [&](int before) {
      for (; next < unreadable_.size() && unreadable_[next].before <= before; ++next) {
        XML::XMLDocumentWrapper kept;
        if (kept.LoadXML(std::string_view(unreadable_[next].xml))) root.AppendNode(kept.GetRootNode());
      }
    };
    int index = 0;
    for (const XMLProfile* profile : Profiles) {
      writeKept(index++);
      const XML::XMLNodeWrapper element = root.AppendNode("profile");
      if (profile && profile->SaveToNode(element)) any = true;
    }
    // Flushes entries that stood after the last profile: with 3 profiles the loop passes 0 to 2,
    // so an entry with before 3 is still waiting.
    writeKept(std::numeric_limits<int>::max());
    return any;
  } catch (...) {
    return false;
  }
}
