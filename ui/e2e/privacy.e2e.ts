import { describe, expect, it } from 'vitest';
import { NOW, connectedCore, trackingState } from './fixtures';
import { pageSuite } from './harness';

const suite = pageSuite();

describe('Privacy', () => {
  it('adds and removes the member’s private-window rules and shows the core’s refusal as it comes', async () => {
    const member: { kind: string; text: string }[] = [];
    const core = connectedCore({
      get_private_rules: () => ({
        builtIn: [{ kind: 'title', text: 'Navegación privada' }],
        member: [...member],
        agency: [{ kind: 'app', text: 'Signal' }],
      }),
      add_private_rule: ({ kind, text }) => {
        if (member.some((r) => r.text.toLowerCase() === String(text).toLowerCase()))
          return Promise.reject('Esa regla ya está en la lista');
        member.push({ kind: String(kind), text: String(text) });
        return null;
      },
      remove_private_rule: ({ text }) => {
        member.splice(
          member.findIndex((r) => r.text === text),
          1,
        );
        return null;
      },
    });
    const page = await suite.open(core, NOW);
    await page.getByRole('navigation').getByRole('button', { name: 'Ajustes' }).click();
    await page.getByText('Aplicación contiene «Signal»').waitFor();
    await page.getByText('Título contiene «Navegación privada»').waitFor();

    const text = page.getByLabel('Texto de la regla');
    await text.fill('Banco');
    await page.getByRole('button', { name: 'Añadir' }).click();
    await page.getByText('Título contiene «Banco»').waitFor();
    expect(core.callsOf('add_private_rule')).toEqual([{ kind: 'title', text: 'Banco' }]);
    expect(await text.inputValue()).toBe('');

    await page.getByRole('button', { name: 'Aplicación', exact: true }).click();
    await text.fill('BANCO');
    await page.getByRole('button', { name: 'Añadir' }).click();
    await expect.poll(() => page.getByRole('alert').first().innerText()).toBe('Esa regla ya está en la lista');
    expect(core.callsOf('add_private_rule')[1]).toEqual({ kind: 'app', text: 'BANCO' });

    await page.getByRole('button', { name: 'Quitar Título contiene «Banco»' }).click();
    await expect.poll(() => page.getByText('Título contiene «Banco»').count()).toBe(0);
    expect(core.callsOf('remove_private_rule')).toEqual([{ kind: 'title', text: 'Banco' }]);
  });

  it('pauses from Today until a time and shows until when', async () => {
    let status = trackingState();
    const core = connectedCore({
      get_tracking_status: () => status,
      pause_tracking_until: () => {
        status = trackingState({ isTracking: false, pausedUntil: '2026-12-14T11:55:00.000Z' });
        return null;
      },
      resume_tracking: () => {
        status = trackingState();
        return null;
      },
    });
    const page = await suite.open(core, NOW);
    await page.getByRole('button', { name: 'Pausar 15 min' }).click();
    // 11:55Z is 12:55 in Madrid.
    await expect.poll(() => page.getByTestId('pause-text').innerText()).toBe('En pausa hasta 12:55');
    expect(core.callsOf('pause_tracking_until')).toEqual([{ length: '15m' }]);
    await page.getByRole('button', { name: 'Reanudar' }).click();
    await page.getByRole('button', { name: 'Pausar hasta mañana' }).waitFor();
  });
});
