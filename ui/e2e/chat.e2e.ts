import { describe, expect, it } from 'vitest';
import { NOW, connectedCore } from './fixtures';
import { ARTIFACTS, deferred, pageSuite } from './harness';

const suite = pageSuite();

describe('Chat view', () => {
  it('sends trimmed questions one at a time, keeps answers’ line breaks, apologises on failure and keeps the conversation across views', async () => {
    let reply = deferred<string>();
    const core = connectedCore({ ask_assistant: () => reply.promise });
    const page = await suite.open(core, NOW);
    const nav = page.getByRole('navigation');
    await nav.getByRole('button', { name: 'Chat' }).click();
    const messages = page.getByTestId('chat-message');
    await messages.first().waitFor();
    expect(await messages.getByTestId('message-content').allInnerTexts()).toEqual([
      "¡Hola! Soy tu asistente de Orbanel Tracker. Pregúntame sobre tu tiempo, productividad o tareas. Por ejemplo: '¿En qué trabajé hoy?' o '¿Cuánto tiempo en Casa Lumbre esta semana?'",
    ]);
    const box = page.getByLabel('Pregunta');
    const sendButton = page.getByRole('button', { name: 'Enviar' });

    // Only spaces: nothing is sent and the button stays off.
    await box.fill('   ');
    await box.press('Enter');
    expect(await messages.count()).toBe(1);
    expect(await sendButton.isDisabled()).toBe(true);

    await box.fill('  ¿En qué trabajé hoy?  ');
    await box.press('Enter');
    await page.getByTestId('typing').waitFor();
    expect(core.callsOf('ask_assistant')).toEqual([{ question: '¿En qué trabajé hoy?' }]);
    expect(await box.inputValue()).toBe('');

    // Typing goes on while the answer is pending, but Enter does not send.
    await box.fill('Y ayer');
    await box.press('Enter');
    expect(await box.inputValue()).toBe('Y ayer');
    expect(await sendButton.isDisabled()).toBe(true);
    expect(core.count('ask_assistant')).toBe(1);

    reply.resolve('Today you worked 2h 30m.\n- Casa Lumbre: 42m\n- Verdemar Hoteles: 35m');
    await expect.poll(() => messages.count()).toBe(3);
    expect(await messages.nth(2).getByTestId('message-content').innerText()).toBe(
      'Today you worked 2h 30m.\n- Casa Lumbre: 42m\n- Verdemar Hoteles: 35m',
    );
    expect(await messages.evaluateAll((list) => list.map((m) => m.getAttribute('data-id')))).toEqual([
      'greeting',
      `user-${NOW.getTime()}`,
      `assistant-${NOW.getTime()}`,
    ]);
    expect(await messages.nth(1).innerText()).toContain('12:40');
    await page.screenshot({ path: `${ARTIFACTS}/chat.png` });

    reply = deferred<string>();
    await box.press('Enter');
    reply.reject('assistant: send: timeout');
    await expect.poll(() => messages.count()).toBe(5);
    expect(await messages.nth(4).getAttribute('data-id')).toBe(`error-${NOW.getTime()}`);
    expect(await messages.nth(4).getByTestId('message-content').innerText()).toBe(
      'Lo siento, no pude procesar esa solicitud. Por favor, inténtalo de nuevo.',
    );
    expect(await page.getByTestId('typing').count()).toBe(0);
    expect(suite.session.console).toContainEqual('error: [chat] ask_assistant failed: assistant: send: timeout');

    // An answer that arrives while another view is shown is there on coming back, with the rest.
    reply = deferred<string>();
    await box.fill('¿Y esta semana?');
    await box.press('Enter');
    await nav.getByRole('button', { name: 'Ajustes' }).click();
    reply.resolve('This week you worked 12h.');
    await nav.getByRole('button', { name: 'Chat' }).click();
    await expect.poll(() => messages.count()).toBe(7);
    expect(await messages.nth(6).getByTestId('message-content').innerText()).toBe('This week you worked 12h.');
    expect(await messages.nth(0).getAttribute('data-id')).toBe('greeting');
  });
});
