// Looking for a newer version, installing it and restarting into it: the start-up check, and the
// steps the Settings button takes one at a time so the person sees each of them.

import { restartApp, updateCheck, updateInstall, updateProgress } from './bridge';
import type { UpdateOffer } from './types';

export async function checkForUpdate(): Promise<void> {
  try {
    const offer = await updateCheck();
    if (!offer) return;
    console.log(`[updater] new version ${offer.version} available (current ${offer.currentVersion})`);
    await updateInstall();
    await restartApp();
  } catch (error) {
    console.warn('[updater] check failed:', error);
  }
}

/** What the Settings control shows. */
export type UpdatePhase =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'upToDate' }
  | { kind: 'offered'; offer: UpdateOffer }
  | { kind: 'installing'; offer: UpdateOffer; received: number; total: number }
  | { kind: 'restarting'; offer: UpdateOffer }
  | { kind: 'failed'; step: 'check' | 'install' };

const MB = 1024 * 1024;

/** The download's progress in words: a percentage when the size is known, else the megabytes so far. */
export function downloadText(received: number, total: number): string {
  if (total > 0) {
    const percent = Math.min(100, Math.floor((received / total) * 100));
    return `Descargando… ${percent} %`;
  }
  return `Descargando… ${(received / MB).toFixed(1).replace('.', ',')} MB`;
}

/** The bar's filled share, 0 to 1; none while the size is unknown. */
export function downloadShare(received: number, total: number): number | null {
  return total > 0 ? Math.min(1, received / total) : null;
}

export async function checkOnce(): Promise<UpdatePhase> {
  try {
    const offer = await updateCheck();
    return offer ? { kind: 'offered', offer } : { kind: 'upToDate' };
  } catch (error) {
    console.warn('[updater] check failed:', error);
    return { kind: 'failed', step: 'check' };
  }
}

const PROGRESS_EVERY_MS = 250;

/** Installs the offer, reporting the download as it goes, then restarts into it. */
export async function installAndRestart(offer: UpdateOffer, report: (phase: UpdatePhase) => void): Promise<void> {
  report({ kind: 'installing', offer, received: 0, total: 0 });
  let installing = true;
  const poll = async () => {
    while (installing) {
      await new Promise((resolve) => setTimeout(resolve, PROGRESS_EVERY_MS));
      if (!installing) return;
      try {
        const p = await updateProgress();
        if (installing && p.state === 'downloading') report({ kind: 'installing', offer, received: p.received, total: p.total });
      } catch {
        return; // an older shell without progress: the bar simply stays
      }
    }
  };
  void poll();
  try {
    await updateInstall();
    installing = false;
    report({ kind: 'restarting', offer });
    await restartApp();
  } catch (error) {
    installing = false;
    console.warn('[updater] install failed:', error);
    report({ kind: 'failed', step: 'install' });
  }
}
