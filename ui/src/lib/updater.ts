// Looking for a newer version, installing it and restarting into it: the start-up check, and the
// steps the Settings button takes one at a time so the person sees each of them.

import { restartApp, updateCheck, updateInstall, updateProgress } from './bridge';
import type { UpdateCheckAnswer, UpdateOffer } from './types';

/** The offer in the shell's answer; null when it offers nothing (up to date, off, package, or elsewhere). */
export function offerIn(answer: UpdateCheckAnswer): UpdateOffer | null {
  return answer && 'version' in answer ? answer : null;
}

export async function checkForUpdate(): Promise<void> {
  try {
    const offer = offerIn(await updateCheck());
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
  | { kind: 'off' }
  | { kind: 'package' }
  | { kind: 'elsewhere' }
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

/** What the control shows for the shell's answer to a check. */
export function phaseOf(answer: UpdateCheckAnswer): UpdatePhase {
  const offer = offerIn(answer);
  if (offer) return { kind: 'offered', offer };
  if (answer && 'updates' in answer) return { kind: answer.updates };
  return { kind: 'upToDate' };
}

export async function checkOnce(): Promise<UpdatePhase> {
  try {
    return phaseOf(await updateCheck());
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
        if (installing && p.state === 'downloading')
          report({ kind: 'installing', offer, received: p.received, total: p.total });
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
