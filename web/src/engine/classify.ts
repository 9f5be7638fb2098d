// How a device stands against the package, as the window judges it: another type, variant or board modification is
// not supported; an installed version at or above the package's needs no update. Pure function.
import type { DeviceId } from './frames';
import type { BootLoaderInfo } from './package';

export enum DeviceState {
  NotSupported = -1,
  NotRequired = 0,
  Needed = 1,
}

export function classifyDevice(d: DeviceId, b: BootLoaderInfo): DeviceState {
  if (d.bootTypeP !== b.TD || d.ispolnenieP !== b.IP || d.plateIzmP !== b.IZ) return DeviceState.NotSupported;
  return d.verProg >= b.VP ? DeviceState.NotRequired : DeviceState.Needed;
}
