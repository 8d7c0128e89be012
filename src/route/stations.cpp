#include "route/stations.h"

#include "data/drive.h"

namespace varnok {

// Door handling arrives with the station stops.
void Door_operate(Drive& d) { (void)d; }

}  // namespace varnok
