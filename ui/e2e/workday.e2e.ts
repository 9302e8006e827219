import { describe, expect, it } from 'vitest';
import { CLIENTS, NOW, connectedCore, workDay, workMonth } from './fixtures';
import { ARTIFACTS, pageSuite } from './harness';

const suite = pageSuite();

/** 09:00 to 17:00 in Madrid with half an hour idle from 11:00. */
const DAY = workDay('2026-12-14', {
  start: '2026-12-14T08:00:00Z',
  end: '2026-12-14T16:00:00Z',
  pauses: [{ from: '2026-12-14T10:00:00Z', to: '2026-12-14T10:30:00Z', kind: 'idle' }],
  workedSeconds: 27000,
  scheduledSeconds: 28800,
});

async function openMyDay(core: ReturnType<typeof connectedCore>) {
  const page = await suite.open(core, NOW);
  await page.getByRole('navigation').getByRole('button', { name: 'Mi jornada' }).click();
  await page.getByTestId('work-day').waitFor();
  return page;
}

describe('Mi jornada', () => {
  it('shows the day and adds a correction with its reason beside it', async () => {
    let shown: Record<string, unknown> = DAY;
    const core = connectedCore({
      get_work_day: () => shown,
      correct_work_day: (args) => {
        if (args.field === 'start') throw 'Este mes ya está cerrado';
        shown = {
          ...DAY,
          pauses: [],
          workedSeconds: 28800,
          corrections: [{ id: 'c1', date: '2026-12-14', author: 'member', madeAt: '2026-12-14T11:40:00Z', ...args }],
        };
        return shown;
      },
    });
    const page = await openMyDay(core);
    const figures = ['day-start', 'day-end', 'day-worked', 'day-scheduled'].map((id) => page.getByTestId(id));
    expect(await Promise.all(figures.map((f) => f.innerText()))).toEqual([
      'INICIO\n09:00',
      'FIN\n17:00',
      'TRABAJADO\n7:30',
      'PREVISTO\n8:00',
    ]);
    expect(await page.getByTestId('day-pauses').locator('li').allInnerTexts()).toEqual([
      '11:00–11:30\nInactivo\nCorregir',
    ]);

    await page.getByRole('button', { name: 'Corregir pausa 11:00–11:30' }).click();
    await page.getByLabel('No fue una pausa').check();
    await page.getByRole('button', { name: 'Guardar corrección' }).click();
    await expect
      .poll(() => core.callsOf('correct_work_day'))
      .toEqual([
        {
          date: '2026-12-14',
          field: 'pause',
          before: { from: '2026-12-14T10:00:00Z', to: '2026-12-14T10:30:00Z' },
          after: null,
          reason: 'Trabajé sin ordenador',
        },
      ]);
    await expect
      .poll(() => page.getByTestId('day-corrections').locator('li').allInnerTexts())
      .toEqual(['Pausa: 11:00–11:30 → — · Trabajé sin ordenador (12:40)']);
    expect(await page.getByTestId('day-worked').innerText()).toBe('TRABAJADO\n8:00');

    // A reason of the member's own, refused by the core: the form stays with the core's words.
    await page.getByRole('button', { name: 'Corregir inicio' }).click();
    await page.getByLabel('Hora').fill('08:30');
    await page.getByLabel('Otro motivo').check();
    await page.getByRole('textbox', { name: 'Motivo' }).fill('Llamada desde casa');
    await page.getByRole('button', { name: 'Guardar corrección' }).click();
    await expect
      .poll(() => page.getByTestId('correction-form').getByRole('alert').innerText())
      .toBe('Este mes ya está cerrado');
    expect(core.callsOf('correct_work_day')[1]).toEqual({
      date: '2026-12-14',
      field: 'start',
      before: '2026-12-14T08:00:00Z',
      after: '2026-12-14T07:30:00.000Z',
      reason: 'Llamada desde casa',
    });
    await page.screenshot({ path: `${ARTIFACTS}/workday.png`, fullPage: true });
  });

  it('keeps a closed month read-only, confirms it and hands out the member’s copy', async () => {
    let confirmed: { month: string; confirmedAt: string } | null = null;
    const core = connectedCore({
      get_work_day: ({ date }) => ({ ...DAY, date, closed: true }),
      get_work_month: ({ month }) =>
        workMonth(String(month), {
          days: [DAY],
          workedSeconds: 27000,
          scheduledSeconds: 28800,
          closed: { month, closedAt: '2026-12-14T09:00:00Z' },
          confirmation: confirmed,
        }),
      confirm_work_month: ({ month }) => void (confirmed = { month: String(month), confirmedAt: NOW.toISOString() }),
      get_work_month_csv: () => 'Registro de jornada,2026-12,\r\n',
    });
    const page = await openMyDay(core);
    expect(await page.getByRole('note').innerText()).toBe('Mes cerrado: este día ya no se puede corregir.');
    expect(await page.getByRole('button', { name: /^Corregir/ }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Añadir pausa' }).count()).toBe(0);

    await page.getByRole('button', { name: 'Confirmo mi registro de diciembre' }).click();
    await expect.poll(() => core.callsOf('confirm_work_month')).toEqual([{ month: '2026-12' }]);
    await expect.poll(() => page.getByTestId('month-state').innerText()).toBe('Confirmado el 14/12/2026');
    expect(await page.getByRole('button', { name: 'Confirmo mi registro de diciembre' }).count()).toBe(0);

    await page.getByRole('button', { name: 'Ver informe' }).click();
    const rows = page.getByTestId('month-report').locator('tbody tr');
    expect(await rows.allInnerTexts()).toEqual([
      '2026-12-14\t09:00\t17:00\t11:00–11:30 Inactivo\t7:30\t8:00\t0:00',
      'Total\t7:30\t8:00\t0:00',
    ]);
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Descargar CSV' }).click();
    expect((await download).suggestedFilename()).toBe('jornada-2026-12.csv');
  });

  it('asks what an idle stretch was and files the answer', async () => {
    let open = true;
    const core = connectedCore({
      get_idle_question: () =>
        open
          ? {
              from: '2026-12-14T09:05:00Z',
              to: '2026-12-14T09:28:00Z',
              minutes: 23,
              text: 'Has estado inactivo 23 min (10:05–10:28). ¿Qué hacías?',
            }
          : null,
      answer_idle_question: () => void (open = false),
    });
    const page = await suite.open(core, NOW);
    const strip = page.getByTestId('idle-question');
    await expect
      .poll(() => strip.locator('span').first().innerText())
      .toBe('Has estado inactivo 23 min (10:05–10:28). ¿Qué hacías?');
    expect(await strip.getByRole('button').allInnerTexts()).toEqual([
      'Descanso',
      'Trabajo sin ordenador',
      'Reunión',
      'Descartar',
    ]);
    await strip.getByRole('button', { name: 'Trabajo sin ordenador' }).click();
    await strip.getByLabel('Cliente').selectOption(CLIENTS[1].id);
    await strip.getByRole('button', { name: 'Guardar' }).click();
    await expect
      .poll(() => core.callsOf('answer_idle_question'))
      .toEqual([{ answer: 'offline_work', clientId: CLIENTS[1].id }]);
    await expect.poll(() => strip.count()).toBe(0);
  });
});
