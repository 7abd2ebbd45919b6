#pragma once
// Hands the GL view's touches to registered delegates: targeted handlers first (one touch at a
// time, with claiming and swallowing), then standard handlers (the touches left over), each list in
// ascending priority. Changes requested from inside a callback are applied after the event.
#include <vector>

#include "engine/input/QNTouchDelegateProtocol.h"
#include "engine/input/QNTouchHandler.h"
#include "platform/foundation/NSObject.h"

enum {
    kQNTouchBegan,
    kQNTouchMoved,
    kQNTouchEnded,
    kQNTouchCancelled,
    kQNTouchMax,
};

class QNTouchDispatcher : public NSObject, public QNTouchDelegate {
public:
    // The director's dispatcher.
    static QNTouchDispatcher* sharedDispatcher();

    QNTouchDispatcher() = default;
    bool init();

    // Delegates must be engine objects; the handler retains them while registered.
    void addStandardDelegate(QNTouchAllAtOnceDelegate* delegate, int priority);
    void addTargetedDelegate(QNTouchOneByOneDelegate* delegate, int priority, bool swallowsTouches);
    void removeDelegate(NSObject* delegate);
    void removeAllDelegates();
    void setPriority(int priority, NSObject* delegate);
    QNTouchHandler* findHandler(NSObject* delegate) const;

    void touches(const QNTouchSet& touches, UIEvent* event, unsigned int idx);

    void touchesBegan(const QNTouchSet& touches, UIEvent* event) override;
    void touchesMoved(const QNTouchSet& touches, UIEvent* event) override;
    void touchesEnded(const QNTouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const QNTouchSet& touches, UIEvent* event) override;

    bool isDispatchEvents() const { return dispatchEvents; }
    void setDispatchEvents(bool dispatch) { dispatchEvents = dispatch; }

    const std::vector<Ref<QNTargetedTouchHandler>>& targetedHandlerList() const { return targetedHandlers; }
    const std::vector<Ref<QNStandardTouchHandler>>& standardHandlerList() const { return standardHandlers; }

protected:
    ~QNTouchDispatcher() override = default;

private:
    template <class H>
    void forceAddHandler(H* handler, std::vector<Ref<H>>& array);
    void addHandler(QNTouchHandler* handler);
    void forceRemoveDelegate(NSObject* delegate);
    void forceRemoveAllDelegates();
    bool removeDelegateFromAddQueue(NSObject* delegate);
    bool removeDelegateFromRemoveQueue(NSObject* delegate);
    void rearrangeHandlers();

    std::vector<Ref<QNTargetedTouchHandler>> targetedHandlers;
    std::vector<Ref<QNStandardTouchHandler>> standardHandlers;
    bool locked = false;
    bool toAdd = false;
    bool toRemove = false;
    std::vector<Ref<QNTouchHandler>> handlersToAdd;
    std::vector<Ref<NSObject>> handlersToRemove;
    bool toQuit = false;
    bool dispatchEvents = true;
    // A priority changed during a dispatch; the lists are re-sorted after it.
    bool toRearrange = false;
};
