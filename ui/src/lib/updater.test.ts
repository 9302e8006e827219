import { describe, expect, it } from 'vitest';
import { downloadShare, downloadText, offerIn, phaseOf } from './updater';

describe('the download progress in words and as a share', () => {
  it.each([
    { name: 'nothing yet of a known size', received: 0, total: 2_000_000, text: 'Descargando… 0 %', share: 0 },
    {
      name: 'part of a known size floors',
      received: 999_999,
      total: 2_000_000,
      text: 'Descargando… 49 %',
      share: 0.4999995,
    },
    { name: 'all of it', received: 2_000_000, total: 2_000_000, text: 'Descargando… 100 %', share: 1 },
    { name: 'more than announced stays at the whole', received: 3, total: 2, text: 'Descargando… 100 %', share: 1 },
    {
      name: 'unknown size counts megabytes',
      received: 3 * 1024 * 1024 + 100_000,
      total: 0,
      text: 'Descargando… 3,1 MB',
      share: null,
    },
  ])('$name', ({ received, total, text, share }) => {
    expect(downloadText(received, total)).toBe(text);
    expect(downloadShare(received, total)).toBe(share);
  });
});

describe("the shell's answer to a check", () => {
  const offer = { version: '3.2.0', currentVersion: '3.1.0' };
  it.each([
    { name: 'null is up to date', answer: null, phase: { kind: 'upToDate' }, offered: null },
    { name: 'an offer is offered', answer: offer, phase: { kind: 'offered', offer }, offered: offer },
    { name: 'no key configured is off', answer: { updates: 'off' as const }, phase: { kind: 'off' }, offered: null },
    {
      name: "a distribution package is the package manager's",
      answer: { updates: 'package' as const },
      phase: { kind: 'package' },
      offered: null,
    },
    {
      name: 'not a release install is elsewhere',
      answer: { updates: 'elsewhere' as const },
      phase: { kind: 'elsewhere' },
      offered: null,
    },
  ])('$name', ({ answer, phase, offered }) => {
    expect(phaseOf(answer)).toEqual(phase);
    expect(offerIn(answer)).toEqual(offered);
  });
});
