// Keeps a screen that fails to render from taking the whole window: the title bar stays above
// it, the failure is logged, and "Back to library" shows the library again.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { PixelLogo } from '../ui';
import { FlowFrame } from '../ui/FlowFrame';

type Props = { onBackToLibrary: () => void; children: ReactNode };
type State = { failed: boolean };

export class ScreenErrorBoundary extends Component<Props, State> {
  override state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[tarnel-launcher] a screen failed to render', error, info.componentStack);
  }

  private backToLibrary = () => {
    this.props.onBackToLibrary();
    this.setState({ failed: false });
  };

  override render() {
    if (!this.state.failed) return this.props.children;
    return (
      <FlowFrame>
        <div className="flow-center">
          <div className="screen-failed" role="alert">
            <PixelLogo size={40} />
            <h1>Something went wrong</h1>
            <p>This screen could not be shown.</p>
            <button type="button" className="btn btn-primary" onClick={this.backToLibrary}>
              Back to library
            </button>
          </div>
        </div>
      </FlowFrame>
    );
  }
}
