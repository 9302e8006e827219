// Looking for a newer version, installing it and restarting into it: the start-up check and
// the Settings button run the same steps.

import { restartApp, updateCheck, updateInstall } from './bridge';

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
