// Message maps: a static table per class that routes window messages and
// commands to member functions, searched from the most derived class to its
// bases.
#pragma once
#include <windows.h>

class CCmdTarget;

// Calls the member function of one entry on `target`; the result is the
// message's result.
using AfxMsgHandler = LRESULT (*)(CCmdTarget* target, UINT message, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // 0 ends the table
  UINT nID;       // the command id for WM_COMMAND entries, else 0
  AfxMsgHandler pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// The colour messages WM_CTLCOLORMSGBOX ... WM_CTLCOLORSTATIC share one map
// entry under this number; the handler gets the kind (CTLCOLOR_STATIC ...).
constexpr UINT WM_CTLCOLOR = 0x0019;

class CDC;
class CWnd;

namespace afx {

template <class M>
struct MemberClass;
template <class C, class R, class... A>
struct MemberClass<R (C::*)(A...)> {
  using type = C;
};

template <class T, void (T::*F)()>
LRESULT CallVoid(CCmdTarget* target, UINT, WPARAM, LPARAM) {
  (static_cast<T*>(target)->*F)();
  return 0;
}

template <class T, void (T::*F)(UINT_PTR)>
LRESULT CallTimer(CCmdTarget* target, UINT, WPARAM wParam, LPARAM) {
  (static_cast<T*>(target)->*F)(static_cast<UINT_PTR>(wParam));
  return 0;
}

template <class T, HCURSOR (T::*F)()>
LRESULT CallQueryDragIcon(CCmdTarget* target, UINT, WPARAM, LPARAM) {
  return reinterpret_cast<LRESULT>((static_cast<T*>(target)->*F)());
}

// Defined with CDC and CWnd (afx_ctlcolor.h) because it needs both.
template <class T, HBRUSH (T::*F)(CDC*, CWnd*, UINT)>
LRESULT CallCtlColor(CCmdTarget* target, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace afx

#define DECLARE_MESSAGE_MAP()                               \
 protected:                                                 \
  static const AFX_MSGMAP* GetThisMessageMap();             \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    using ThisClass [[maybe_unused]] = theClass;                                    \
    using TheBaseClass = baseClass;                                                 \
    static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                  \
  {0, 0, nullptr}                                                          \
  }                                                                        \
  ;                                                                        \
  static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                             \
  }

#define ON_WM_PAINT() {WM_PAINT, 0, &afx::CallVoid<ThisClass, &ThisClass::OnPaint>},
#define ON_WM_DESTROY() {WM_DESTROY, 0, &afx::CallVoid<ThisClass, &ThisClass::OnDestroy>},
#define ON_WM_TIMER() {WM_TIMER, 0, &afx::CallTimer<ThisClass, &ThisClass::OnTimer>},
#define ON_WM_QUERYDRAGICON() \
  {WM_QUERYDRAGICON, 0, &afx::CallQueryDragIcon<ThisClass, &ThisClass::OnQueryDragIcon>},
#define ON_WM_CTLCOLOR() {WM_CTLCOLOR, 0, &afx::CallCtlColor<ThisClass, &ThisClass::OnCtlColor>},
// `memberFn` is written as &Class::Function; the class may be a base.
#define ON_COMMAND(id, memberFn) \
  {WM_COMMAND, static_cast<UINT>(id), &afx::CallVoid<afx::MemberClass<decltype(memberFn)>::type, memberFn>},
