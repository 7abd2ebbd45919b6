#pragma once
// What nodes, actions and the scheduler need from the director: its scheduler, its action manager,
// the window size and point conversion. The director installs itself here when it exists; until
// then (and in tests) process-wide defaults stand in: a scheduler, and an action manager scheduled
// on it at the lowest priority, made on first use.
#include "platform/foundation/Geometry.h"

class QNScheduler;
class QNActionManager;

class QNDirectorServices {
public:
    virtual ~QNDirectorServices() = default;
    virtual QNScheduler* scheduler() = 0;
    virtual QNActionManager* actionManager() = 0;
    // Window size in points.
    virtual CGSize winSize() = 0;
    // View (y down) to GL (y up) and back.
    virtual CGPoint convertToGL(CGPoint viewPoint) = 0;
    virtual CGPoint convertToUI(CGPoint glPoint) = 0;
};

// The installed services, or the defaults.
QNDirectorServices* qnDirectorServices();
// nullptr restores the defaults. The caller keeps the object alive while installed.
void qnSetDirectorServices(QNDirectorServices* services);

