// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Dialog } from './Dialog';
import { useEscape } from './escape';

afterEach(cleanup);

/** A view that leaves on Escape, with a button opening a dialog over it. */
function ViewWithDialog({ onLeave }: { onLeave: () => void }) {
  const [open, setOpen] = useState(false);
  useEscape(onLeave);
  return (
    <div className="lw-win os-mac" data-testid="frame">
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      {open && (
        <Dialog label="Pick" onClose={() => setOpen(false)} backdropClassName="scrim" className="panel">
          <button type="button">Inside</button>
        </Dialog>
      )}
    </div>
  );
}

describe('Dialog', () => {
  it('takes Escape from the view under it, and gives the focus back to its opener when it closes', () => {
    const onLeave = vi.fn();
    render(<ViewWithDialog onLeave={onLeave} />);
    const opener = screen.getByRole('button', { name: 'Open' });
    opener.focus();
    fireEvent.click(opener);
    expect(screen.getByRole('button', { name: 'Inside' })).toHaveFocus();

    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(onLeave).not.toHaveBeenCalled();
    expect(opener).toHaveFocus();

    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onLeave).toHaveBeenCalledTimes(1);
  });

  it('is drawn inside the skin frame when the page has one, else in the body with the skin on its layer', () => {
    render(<ViewWithDialog onLeave={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    expect(screen.getByTestId('frame')).toContainElement(screen.getByRole('dialog'));
    expect(document.querySelector('.scrim')!.className).toBe('scrim');
    cleanup();

    render(
      <Dialog label="Alone" onClose={() => undefined} backdropClassName="scrim" className="panel">
        <span>Text</span>
      </Dialog>,
    );
    expect(document.querySelector('.scrim')!.parentElement).toBe(document.body);
    expect(document.querySelector('.scrim')!.classList).toContain('lw-layer');
  });

  it('stays where it was first drawn, keeping the focus, when a frame appears later', () => {
    const inFrame = (frame: boolean) => (
      <div className={frame ? 'lw-win os-mac' : ''}>
        <Dialog label="Search" onClose={() => undefined} backdropClassName="scrim" className="panel">
          <input aria-label="Query" />
        </Dialog>
      </div>
    );
    const { rerender } = render(inFrame(false));
    const field = screen.getByRole('textbox', { name: 'Query' });
    expect(field).toHaveFocus();
    rerender(inFrame(true));
    rerender(inFrame(true));
    expect(screen.getByRole('textbox', { name: 'Query' })).toBe(field);
    expect(field).toHaveFocus();
  });
});
